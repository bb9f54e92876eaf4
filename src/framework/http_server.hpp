#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace dornavelt::framework {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// A request as the server read it. Its head is bounded by the server's limits; its body is read only once the
// handler has accepted the head.
struct HttpRequest {
    std::string method;
    std::string target;  // path and query, as sent
    HttpHeaders headers;
    bool chunked = false;
    std::uint64_t content_length = 0;  // as declared; 0 when none was
    bool keep_alive = true;
    std::string body;

    // The first header of that name (case-insensitive), if any.
    std::optional<std::string_view> header(std::string_view name) const;
    std::string_view path() const;
    bool has_body() const { return chunked || content_length > 0; }
};

struct HttpAnswer {
    int status = 200;
    std::string content_type;
    HttpHeaders headers;
    // Bytes of its own, or bytes that outlive the server (the embedded assets).
    std::variant<std::string, std::string_view> body;
    // Sends the headers (Content-Length included) without the body: the answer to a HEAD request.
    bool head_only = false;
    // Ends the connection once sent, so that a body left unread is never taken for the next request.
    bool close = false;

    std::string_view bytes() const;
};

// A plain-text answer; a refusal also ends the connection.
HttpAnswer text_answer(int status, std::string text);
HttpAnswer refusal(int status, std::string text);

// What the handler makes of a request's head, before any byte of its body is read.
struct HttpVerdict {
    enum class Kind {
        refuse,  // send `answer`, then close
        serve,   // read the body (within the size limit), then call HttpHandler::serve
        stream,  // send `answer` as the start of a stream that stays open for HttpServer::broadcast
    };
    Kind kind;
    HttpAnswer answer;
};

// Settles one request; callable once, from any thread.
using HttpAnswerer = std::function<void(HttpAnswer)>;

// Called on the server's thread only.
class HttpHandler {
public:
    virtual ~HttpHandler() = default;
    virtual HttpVerdict judge(const HttpRequest& head) = 0;
    virtual void serve(HttpRequest request, HttpAnswerer answer) = 0;
};

// An HTTP/1.1 server on one event loop thread: waiting connections, slow senders and streams hold no thread, only
// their socket. Every limit is checked before anything past it is read.
class HttpServer {
public:
    struct Limits {
        std::size_t head_bytes = 16uz * 1024;  // request line and headers
        std::size_t header_lines = 100;
        std::size_t body_bytes = 4uz * 1024 * 1024;
        // The whole head, from its first byte; a body gets this plus a time proportional to its size.
        std::chrono::milliseconds head_time{10'000};
        std::size_t body_bytes_per_second = 256uz * 1024;
        // A kept-alive connection with no request begun, and a peer that reads nothing of an answer.
        std::chrono::milliseconds idle_time{60'000};
        std::chrono::milliseconds write_time{30'000};
        // Bytes a stream may have waiting for a peer that reads none of them; past that the stream ends.
        std::size_t stream_backlog_bytes = 8uz * 1024 * 1024;
    };

    HttpServer(HttpHandler& handler, Limits limits);
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;
    ~HttpServer();  // NOLINT(bugprone-exception-escape): see its definition

    // Binds to host:port (0: a free port) and answers the port bound; nothing is served before start(). After a
    // failure it may be called again.
    std::expected<std::uint16_t, std::string> listen(const std::string& host, std::uint16_t port);
    // Starts the event loop thread.
    void start();
    // From any thread: bytes for every open stream, in the order of the calls.
    void broadcast(std::string bytes);
    // Closes every connection and joins the loop thread.
    void stop();

    // The event loop and its connections, defined with them.
    struct Loop;

private:
    std::unique_ptr<Loop> loop_;
};

}  // namespace dornavelt::framework
