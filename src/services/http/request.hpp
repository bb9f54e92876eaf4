#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "error/app_error.hpp"
#include "services/http/client.hpp"

namespace dornavelt::services::http {

struct Header {
    std::string name;
    std::string value;
};

enum class Method { Get, Post };

// Refuse: a 3xx is the answer. Follow: at most 10 hops, http and https only, never from https to http; meant for
// GET requests, each hop is a GET.
enum class Redirects { Refuse, Follow };

struct Response;

struct Request {
    // Bodies of the analysis service stay far below this; a larger answer breaks off.
    static constexpr std::size_t kDefaultMaxBodyBytes = 32u << 20;

    Method method = Method::Get;
    // Parsed as it is: no scheme is guessed and "." or ".." segments stay.
    std::string url;
    // Sent in this order, after libcurl's own (Host, Accept, Content-Length).
    std::vector<Header> headers;
    // The body of a POST, sent as it is.
    std::string body;
    Redirects redirects = Redirects::Refuse;
    std::size_t max_body_bytes = kDefaultMaxBodyBytes;
    // Judges each answer once its headers (and status) have come, before any of its body is awaited; false ends the
    // transfer there.
    std::function<bool(const Response&)> check_headers;
};

struct Response {
    long status = 0;
    // The headers of the final answer, names as sent, values without surrounding blanks.
    std::vector<Header> headers;
    std::string body;
    // False when the body broke off after the status arrived: the connection ended early, the time-out ran out, or
    // the body grew beyond the request's cap. `body` then holds what came.
    bool body_complete = true;
    // The client's text for why the body broke off; empty when it is complete.
    std::string body_error;
    // The body grew beyond the request's cap; `body` holds what came before the chunk that would have passed it.
    bool body_over_cap = false;
    // The request's check_headers refused the answer; no body was read.
    bool refused_at_headers = false;

    // The first header of that name, compared without regard to ASCII case.
    const std::string* header(std::string_view name) const;
};

// Sends one request on the shared client. Fails with Http carrying the client's own text when no answer status
// arrives: a URL that does not parse as an absolute http or https URL, name resolution, connection, TLS, the
// time-out before the status line, or a redirect that may not be followed.
Result<Response> send(const HttpClient& client, const Request& request);

// "{code} {Reason}" with the standard reason phrase, or the bare code for one without a phrase.
std::string status_text(long status);

}  // namespace dornavelt::services::http
