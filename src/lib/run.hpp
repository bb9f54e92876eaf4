#pragma once

namespace dornavelt {

// The whole start-up and the main loop; the process's exit status.
int run(int argc, char** argv);

}  // namespace dornavelt
