#pragma once

#include <functional>

#include "framework/app_handle.hpp"

namespace dornavelt {

// Makes freed memory go back to the system as it is freed, in every thread's arena; called once at start-up.
void return_freed_memory();

// Runs one command call (`call`, which answers it). After a call that answered a megabyte or more, freed memory is
// kept for the calls that follow, and the page cache of the database and what the allocator holds go back to the
// system once no call has run for a moment: giving them back while calls follow each other would only make the next
// one fault them in again.
void run_returning_memory(framework::AppHandle& app, const std::function<size_t()>& call);

}  // namespace dornavelt
