/*
 * Connects httplib to FakePeers. Each accepted socket is wrapped in a RecordingStream, which
 * current_stream makes reachable while httplib parses the request and calls serve() on the same
 * thread. serve() rebuilds the header list from the recorded bytes, passes the request to the
 * owner's handle(), which may block during a hold, and send_answer() turns the result into an
 * httplib response. Body providers run after serve() returns but before the socket is closed, so
 * they may use the socket but must own their data.
 */
#include "server.hpp"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace dornavelt::fake {

namespace {

// A socket stream that keeps a copy of every byte it hands to the parser.
class RecordingStream final : public httplib::Stream {
public:
    RecordingStream(socket_t sock, int timeout_ms) : sock_(sock), timeout_ms_(timeout_ms) {}

    // Bytes already in buffer_ are gone from the socket, so poll alone would miss them.
    bool is_readable() const override { return pos_ < len_ || wait(POLLIN); }
    bool is_writable() const override { return wait(POLLOUT); }

    ssize_t read(char* ptr, size_t size) override {
        if (pos_ == len_) {
            // A time-out gives -1 like an error, while recv gives 0 when the client has closed.
            if (!wait(POLLIN)) return -1;
            const ssize_t got = ::recv(sock_, buffer_, sizeof buffer_, 0);
            if (got <= 0) return got;
            pos_ = 0;
            len_ = static_cast<size_t>(got);
        }
        const size_t n = std::min(size, len_ - pos_);
        std::memcpy(ptr, buffer_ + pos_, n);
        // Only bytes handed out are recorded, not all that recv put into the buffer.
        received_.append(ptr, n);
        pos_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!wait(POLLOUT)) return -1;
        // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE,
        // which by default ends the process.
        return ::send(sock_, ptr, size, MSG_NOSIGNAL);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
    socket_t socket() const override { return sock_; }

    const std::string& received() const { return received_; }

private:
    bool wait(short events) const {
        pollfd fd{sock_, events, 0};
        return ::poll(&fd, 1, timeout_ms_) > 0;
    }

    void address(bool local, std::string& ip, int& port) const {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        const int done = local ? ::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len)
                               : ::getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len);
        if (done != 0) return;
        char text[INET_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
        ip = text;
        port = ntohs(addr.sin_port);
    }

    socket_t sock_;
    int timeout_ms_;
    char buffer_[4096];
    size_t pos_ = 0;
    size_t len_ = 0;
    std::string received_;
};

// Set only while process_request() runs on this thread; each worker thread has its own.
thread_local const RecordingStream* current_stream = nullptr;

// The header lines of the request's bytes, in order.
HeaderList raw_headers(std::string_view bytes) {
    HeaderList headers;
    const size_t end = bytes.find("\r\n\r\n");
    if (end == std::string_view::npos) return headers;
    // Keeping the last header's line end means each line in the block ends in CRLF, so the search
    // in the loop always succeeds. For "GET / HTTP/1.1\r\nA: 1\r\n\r\n", end is 20, the block has
    // 22 bytes, and dropping the 16 of the request line leaves "A: 1\r\n".
    std::string_view block = bytes.substr(0, end + 2);
    block.remove_prefix(std::min(block.size(), block.find("\r\n") + 2));  // the request line
    while (!block.empty()) {
        const size_t eol = block.find("\r\n");
        const std::string_view line = block.substr(0, eol);
        block.remove_prefix(eol + 2);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return headers;
}

// True once the client has closed its side of the connection.
bool client_gone(socket_t sock) {
    pollfd fd{sock, POLLIN | POLLRDHUP, 0};
    if (::poll(&fd, 1, 0) <= 0) return false;
    if (fd.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
    char byte;
    // Peeking leaves any waiting bytes in place; a result of 0 means end of stream.
    return ::recv(sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

void send_answer(const Answer& answer, httplib::Response& res, socket_t sock) {
    res.status = answer.status;
    std::string content_type = "application/json";
    for (const auto& [name, value] : answer.headers) {
        // Kept out of the headers because the content setters below take it as an argument; the
        // last one given wins.
        if (strcasecmp(name.c_str(), "Content-Type") == 0) {
            content_type = value;
        } else {
            res.set_header(name, value);
        }
    }
    if (answer.delivery == Delivery::Chunked) {
        // The body is copied because `answer` is gone by the time httplib calls the provider. A
        // body of 150000 bytes goes out in chunks of 65536, 65536 and 18928; an empty one ends at
        // once without a write. break_after has no effect here.
        res.set_chunked_content_provider(content_type, [body = answer.body](size_t offset, httplib::DataSink& sink) {
            constexpr size_t kChunk = 64 * 1024;
            if (offset < body.size() && !sink.write(body.data() + offset, std::min(kChunk, body.size() - offset))) {
                return false;
            }
            if (offset + kChunk >= body.size()) sink.done();
            return true;
        });
        return;
    }
    if (answer.delivery == Delivery::Stall) {
        const std::string sent = answer.body.substr(0, answer.break_after.value_or(0));
        res.set_content_provider(answer.body.size(), content_type,
                                 [sent, sock, wrote = false](size_t, size_t, httplib::DataSink& sink) mutable {
                                     // The provider is called repeatedly, so `wrote` makes the
                                     // first bytes go out only once.
                                     if (!wrote && !sent.empty() && !sink.write(sent.data(), sent.size())) return false;
                                     wrote = true;
                                     if (client_gone(sock)) return false;
                                     // The server asks again unless it is stopping.
                                     std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                     return true;
                                 });
        return;
    }
    if (!answer.break_after) {
        res.set_content(answer.body, content_type);
        return;
    }
    // A break_after beyond the end is cut to the body's size by substr.
    const std::string sent = answer.body.substr(0, *answer.break_after);
    res.set_content_provider(answer.body.size(), content_type,
                             [sent](size_t, size_t, httplib::DataSink& sink) {
                                 if (!sent.empty()) sink.write(sent.data(), sent.size());
                                 return false;  // drops the connection before the rest
                             });
}

}  // namespace

FakePeers::Server::Server(FakePeers& owner, bool control) : owner_(owner) {
    // A held or stalled request occupies its thread until it ends, so at most 15 at once leave one
    // free to take a release over HTTP.
    new_task_queue = [] { return new httplib::ThreadPool(16); };
    // httplib tries handlers in the order they were added, so the control routes must come before
    // the catch-all ".*".
    if (control) add_control_routes(*this, owner);
    auto serve = [this](const httplib::Request& req, httplib::Response& res) { this->serve(req, res); };
    Get(".*", serve);
    Post(".*", serve);
}

bool FakePeers::Server::process_and_close_socket(socket_t sock) {
    bool ok = false;
    {
        // Seconds and microseconds become milliseconds: 5 s and 500000 µs give 5500. The stream
        // uses this limit for writes too.
        RecordingStream stream(sock, static_cast<int>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000));
        current_stream = &stream;
        bool closed = false;
        // Closing after one request keeps received() to the bytes of a single request, which
        // raw_headers() relies on when it drops the first line.
        ok = process_request(stream, /*close_connection=*/true, closed, nullptr);
        current_stream = nullptr;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

void FakePeers::Server::serve(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest request;
    request.method = req.method;
    request.path = req.path;
    request.target = req.target;
    if (current_stream) request.headers = raw_headers(current_stream->received());
    request.body = req.body;
    send_answer(owner_.handle(std::move(request)), res, current_stream ? current_stream->socket() : INVALID_SOCKET);
}

}  // namespace dornavelt::fake
