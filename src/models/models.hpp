#pragma once

// Every shared record and enumeration, with their JSON forms.

#include "models/deployment.hpp"
#include "models/enums.hpp"
#include "util/json_forms.hpp"
#include "models/library.hpp"
#include "models/loadout_plan.hpp"
#include "models/loadouts.hpp"
#include "models/online.hpp"
#include "models/payloads.hpp"
#include "models/summary.hpp"
