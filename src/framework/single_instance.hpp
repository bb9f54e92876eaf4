#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "util/unique_fd.hpp"

namespace dornavelt::framework {

// One program at a time on an application-data folder: it holds an exclusive lock on "instance.lock" there for as
// long as it runs (the system drops the lock with the process, however it ends). Once it begins to shut down it also
// holds "instance.closing", so that a later start waits for it to end rather than turning to it; of the starts made
// meanwhile, the one that holds "instance.next" is the one that waits. A desktop program also reads the FIFO
// "instance.fifo" beside them, on which a later start asks it to show its window.
struct InstanceClaim {
    UniqueFd lock;
    UniqueFd closing;          // locked by mark_closing
    UniqueFd window_requests;  // the desktop's read end of the FIFO, non-blocking; empty for a headless program
};

struct InstanceRefusal {
    bool taken = false;   // another program holds the folder and runs on; otherwise the lock or the FIFO failed
    std::string message;  // for a failure
};

// Takes the folder for this program; with_window also opens the FIFO, before the lock, so that a start which finds
// the folder taken by a desktop program always finds that program reading. When the program holding the folder is
// closing and no other start waits for it yet, calls `waiting` and then waits for that program to end.
std::expected<InstanceClaim, InstanceRefusal> claim_instance(const std::filesystem::path& folder, bool with_window,
                                                             const std::function<void()>& waiting);

// Tells later starts that this program is ending: from now on they wait for it to end.
void mark_closing(const InstanceClaim& claim);

// For a start that found the folder taken: asks the running program to show its window. False when that program
// reads no requests (it runs headless).
bool ask_to_show_window(const std::filesystem::path& folder);

// Empties the FIFO's read end; what was read only says that the window was asked for.
void drain_window_requests(int fd);

}  // namespace dornavelt::framework
