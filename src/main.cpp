#include "lib/run.hpp"

// Read by jemalloc as it starts. A long-running program should hold what it uses once it is quiet, whichever thread
// freed what: pages freed and left unused for a second go back to the system, from one thread of jemalloc's own.
extern "C" {
const char* malloc_conf = "background_thread:true,max_background_threads:1,dirty_decay_ms:1000,muzzy_decay_ms:0";
}

int main(int argc, char** argv) { return dornavelt::run(argc, argv); }
