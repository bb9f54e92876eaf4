#pragma once

#include <functional>

#include "framework/app_handle.hpp"

namespace dornavelt {

// Runs one command call (`call`, which answers it). After a call that answered a megabyte or more, the memory its
// records and copies took goes back to the system once no call has run for a moment: giving it back while calls
// follow each other would only make the next one fault its pages in again.
void run_returning_memory(framework::AppHandle& app, const std::function<size_t()>& call);

}  // namespace dornavelt
