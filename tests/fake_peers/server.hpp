#pragma once

#include <httplib.h>

#include "fake_peers.hpp"

namespace dornavelt::fake {

// An HTTP server that keeps the bytes of each request as they came, so that handlers see the headers in their
// order (the parsed request keeps them sorted by name). One request per connection.
class FakePeers::Server final : public httplib::Server {
public:
    explicit Server(FakePeers& owner, bool control);

private:
    bool process_and_close_socket(socket_t sock) override;
    void serve(const httplib::Request& req, httplib::Response& res);

    FakePeers& owner_;
};

// The control endpoint under /__fake/: script, release, reset and the recorded requests.
void add_control_routes(httplib::Server& server, FakePeers& peers);

}  // namespace dornavelt::fake
