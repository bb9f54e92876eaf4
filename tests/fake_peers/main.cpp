// The fake peers as a program, for bridge and browser runs: listens on 127.0.0.1 (a free port unless --port N),
// prints one line "FAKE_PEERS_URL=http://127.0.0.1:<port>" once it listens, and serves, with the control endpoint
// under /__fake/, until SIGTERM or SIGINT.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fake_peers.hpp"

int main(int argc, char** argv) {
    dornavelt::fake::FakePeers::Options options{.port = 0, .control = true};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            options.port = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--port N]\n", argv[0]);
            return 2;
        }
    }
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    // Blocked before the server's threads start, so that only sigwait below takes them.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    dornavelt::fake::FakePeers peers(options);
    std::printf("FAKE_PEERS_URL=%s\n", peers.base_url().c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop_signals, &signal);
    return 0;
}
