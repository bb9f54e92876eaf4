#pragma once

#include <chrono>
#include <memory>
#include <stop_token>

#include "error/app_error.hpp"

typedef void CURL;

namespace dornavelt::services::http {

struct EasyCleanup {
    void operator()(CURL* handle) const;
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

// The one HTTP client of the online services: no default headers, the system's root certificates, http and https
// only, paths sent as written, and an overall time-out per request, from the start of connecting to the end of the
// body. Redirects are left to `send` (request.hpp).
// Copies share one pool of connections, DNS answers and TLS sessions, and may be used from any thread. Once `stop`
// is asked for, every transfer under way or begun later breaks off within about a second.
class HttpClient {
public:
    static constexpr std::chrono::seconds kRequestTimeout{120};

    // Fails with Http carrying libcurl's text.
    static Result<HttpClient> create(std::chrono::milliseconds timeout = kRequestTimeout, std::stop_token stop = {});

    // A new request handle bound to the shared pool, with the time-out set; null only when libcurl is out of memory.
    EasyHandle new_request() const;

    std::chrono::milliseconds timeout() const { return timeout_; }

private:
    struct Shared;
    HttpClient(std::shared_ptr<Shared> shared, std::chrono::milliseconds timeout)
        : shared_(std::move(shared)), timeout_(timeout) {}

    std::shared_ptr<Shared> shared_;
    std::chrono::milliseconds timeout_;
};

}  // namespace dornavelt::services::http
