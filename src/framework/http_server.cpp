#include "framework/http_server.hpp"

#include <array>
#include <deque>
#include <sstream>
#include <thread>
#include <unordered_set>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include "util/text.hpp"

namespace dornavelt::framework {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;

namespace {

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && starts_with_ascii_ci(a, b);
}

// What the parser refused, as opposed to a peer that went away (or ran out of time) before the message ended.
bool is_parse_error(const error_code& ec) {
    return ec.category() == http::make_error_code(http::error::end_of_stream).category() &&
           ec != http::error::end_of_stream;
}

// Beast bounds a head's bytes; this bounds its lines too, refusing the first one past the limit as it is parsed.
class RequestParser final : public http::request_parser<http::string_body> {
public:
    explicit RequestParser(std::size_t max_lines) : max_lines_(max_lines) {}

private:
    void on_field_impl(http::field name, beast::string_view name_string, beast::string_view value,
                       error_code& ec) override {
        if (++lines_ > max_lines_) {
            ec = http::error::header_limit;
            return;
        }
        get().insert(name, name_string, value);  // as the base does
    }

    std::size_t max_lines_;
    std::size_t lines_ = 0;
};

HttpRequest request_of(const RequestParser& parser) {
    const auto& head = parser.get();
    HttpRequest request;
    request.method = head.method_string();
    request.target = head.target();
    for (const auto& field : head) request.headers.emplace_back(field.name_string(), field.value());
    request.chunked = parser.chunked();
    request.content_length = parser.content_length().value_or(0);
    request.keep_alive = parser.keep_alive();
    return request;
}

// The status line and headers of an answer, as sent.
template <class Response>
void set_head(Response& response, const HttpAnswer& answer) {
    response.version(11);
    response.result(static_cast<unsigned>(answer.status));
    if (!answer.content_type.empty()) response.set(http::field::content_type, answer.content_type);
    for (const auto& [name, value] : answer.headers) response.set(name, value);
    response.keep_alive(!answer.close);
}

}  // namespace

std::optional<std::string_view> HttpRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (same_name(key, name)) return value;
    }
    return std::nullopt;
}

std::string_view HttpRequest::path() const {
    return std::string_view(target).substr(0, target.find('?'));
}

std::string_view HttpAnswer::bytes() const {
    return std::visit([](const auto& b) { return std::string_view(b); }, body);
}

HttpAnswer text_answer(int status, std::string text) {
    return {status, "text/plain; charset=utf-8", {}, std::move(text), false, false};
}

HttpAnswer refusal(int status, std::string text) {
    HttpAnswer answer = text_answer(status, std::move(text));
    answer.close = true;
    return answer;
}

class Connection;

struct HttpServer::Loop {
    Loop(HttpHandler& handler, Limits limits) : handler(handler), limits(limits) {}

    void accept();
    void close_all();

    HttpHandler& handler;
    const Limits limits;
    // Touched on the loop thread only; declared before the context, whose end destroys the last connections.
    std::unordered_set<Connection*> connections;
    std::unordered_set<Connection*> streams;
    net::io_context context{1};
    tcp::acceptor acceptor{context};
    net::steady_timer accept_retry{context};
    std::thread thread;
};

// One client's connection, kept alive by the operation it waits on (or by the answerer of its pending request).
class Connection final : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, HttpServer::Loop& loop)
        : loop_(loop), stream_(std::move(socket)), buffer_(loop.limits.head_bytes + kSlack) {
        loop_.connections.insert(this);
    }
    ~Connection() {
        loop_.connections.erase(this);
        loop_.streams.erase(this);
    }

    void start() { wait_for_request(); }

    void close() {
        if (closed_) return;
        closed_ = true;
        loop_.streams.erase(this);
        error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    // More bytes of an open stream.
    void push(const std::shared_ptr<const std::string>& bytes) {
        if (closed_) return;
        backlog_ += bytes->size();
        if (backlog_ > loop_.limits.stream_backlog_bytes) return close();  // its peer reads nothing
        queue_.push_back(bytes);
        if (queue_.size() == 1) write_next();
    }

private:
    // Room past the head's limit, so that the parser reports the limit rather than the buffer overflowing.
    static constexpr std::size_t kSlack = 4096;

    // Until a request's first byte, a connection holds only its socket and a few bytes of buffer.
    void wait_for_request() {
        if (buffer_.size() > 0) return read_head();  // sent along with the last request
        buffer_.shrink_to_fit();
        stream_.expires_after(loop_.limits.idle_time);
        stream_.async_read_some(buffer_.prepare(1), [self = shared_from_this()](error_code ec, std::size_t n) {
            if (ec) return self->close();
            self->buffer_.commit(n);
            self->read_head();
        });
    }

    void read_head() {
        stream_.expires_after(loop_.limits.head_time);
        parser_.emplace(loop_.limits.header_lines);
        parser_->header_limit(static_cast<std::uint32_t>(loop_.limits.head_bytes));
        parser_->body_limit(boost::none);  // a declared size is judged after the token
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](error_code ec, std::size_t) { self->on_head(ec); });
    }

    void on_head(error_code ec) {
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
            return send(refusal(431, "Request header fields too large"));
        }
        if (ec && is_parse_error(ec)) return send(refusal(400, "Malformed request"));
        if (ec) return close();  // gone, timed out or reset

        request_ = request_of(*parser_);
        HttpVerdict verdict = loop_.handler.judge(request_);
        if (verdict.kind == HttpVerdict::Kind::refuse) {
            verdict.answer.close = true;
            return send(std::move(verdict.answer));
        }
        if (verdict.kind == HttpVerdict::Kind::stream) return start_stream(std::move(verdict.answer));
        if (!request_.has_body()) return dispatch();
        if (auto expect = request_.header("Expect"); expect && same_name(*expect, "100-continue")) {
            static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            stream_.expires_after(loop_.limits.write_time);
            return net::async_write(stream_, net::buffer(kContinue),
                                    [self = shared_from_this()](error_code ec, std::size_t) {
                                        if (ec) return self->close();
                                        self->read_body();
                                    });
        }
        read_body();
    }

    void read_body() {
        const auto& limits = loop_.limits;
        const std::uint64_t size = request_.chunked ? limits.body_bytes : request_.content_length;
        stream_.expires_after(limits.head_time + std::chrono::milliseconds(size * 1000 / limits.body_bytes_per_second));
        parser_->body_limit(limits.body_bytes);
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec == http::error::body_limit) return self->send(refusal(413, "Request body too large"));
            if (ec && is_parse_error(ec)) return self->send(refusal(400, "Unreadable request body"));
            if (ec) return self->close();
            self->request_.body = std::move(self->parser_->get().body());
            self->dispatch();
        });
    }

    // The answer comes back to the loop thread whenever the handler has it; nothing waits for it meanwhile.
    void dispatch() {
        parser_.reset();
        const bool keep_alive = request_.keep_alive;
        loop_.handler.serve(std::move(request_),
                            [self = shared_from_this(), keep_alive](HttpAnswer answer) {
                                if (!keep_alive) answer.close = true;
                                net::post(self->loop_.context, [self, answer = std::move(answer)]() mutable {
                                    if (!self->closed_) self->send(std::move(answer));
                                });
                            });
    }

    void send(HttpAnswer answer) {
        const HttpAnswer& sent = answer_.emplace(std::move(answer));
        auto& response = response_.emplace();
        set_head(response, sent);
        const std::string_view bytes = sent.bytes();
        response.content_length(bytes.size());
        if (!sent.head_only) response.body() = {bytes.data(), bytes.size()};
        stream_.expires_after(loop_.limits.write_time);
        http::async_write(stream_, response, [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec || self->answer_->close) return self->close();
            self->response_.reset();
            self->answer_.reset();
            self->wait_for_request();
        });
    }

    // A stream: its head, then whatever is pushed, until the peer goes or the server stops. It never ends on its
    // own, so its length is the connection's.
    void start_stream(HttpAnswer answer) {
        parser_.reset();
        answer.close = true;
        http::response<http::empty_body> head;
        set_head(head, answer);
        std::ostringstream text;
        text << head.base();
        text << answer.bytes();
        loop_.streams.insert(this);
        stream_.expires_never();
        watch_peer();
        push(std::make_shared<const std::string>(std::move(text).str()));
    }

    // A read that ends only when the peer goes away (whatever it sends is dropped), so its stream ends then too.
    void watch_peer() {
        stream_.async_read_some(net::buffer(dropped_), [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec) return self->close();
            self->watch_peer();
        });
    }

    void write_next() {
        stream_.expires_after(loop_.limits.write_time);  // the write's timer only: the peer's watch is pending
        net::async_write(stream_, net::buffer(*queue_.front()), [self = shared_from_this()](error_code ec, std::size_t) {
            self->backlog_ -= self->queue_.front()->size();
            self->queue_.pop_front();
            if (ec) return self->close();
            if (!self->queue_.empty()) self->write_next();
        });
    }

    HttpServer::Loop& loop_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<RequestParser> parser_;
    HttpRequest request_;
    // While it is written: the response's body points into it. Reset, not assigned an empty answer, once sent: an
    // empty text assigned to a long one keeps the long one's buffer.
    std::optional<HttpAnswer> answer_;
    std::optional<http::response<http::span_body<const char>>> response_;
    std::deque<std::shared_ptr<const std::string>> queue_;  // a stream's bytes not yet written
    std::size_t backlog_ = 0;
    std::array<char, 512> dropped_{};
    bool closed_ = false;
};

void HttpServer::Loop::accept() {
    acceptor.async_accept([this](error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted) return;
        if (!ec) {
            // Events and answers go out as they are written, not held back to be joined with the next ones.
            error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<Connection>(std::move(socket), *this)->start();
            return accept();
        }
        // Out of descriptors, most likely: try again shortly, without spinning and without giving up serving.
        accept_retry.expires_after(std::chrono::milliseconds(50));
        accept_retry.async_wait([this](error_code wait) {
            if (!wait) accept();
        });
    });
}

void HttpServer::Loop::close_all() {
    error_code ignored;
    acceptor.close(ignored);
    accept_retry.cancel();
    const std::vector<Connection*> open(connections.begin(), connections.end());
    for (Connection* connection : open) connection->close();
    context.stop();
}

HttpServer::HttpServer(HttpHandler& handler, Limits limits) : loop_(std::make_unique<Loop>(handler, limits)) {}

// What may throw in stopping is Asio running out of memory, which ends the program either way.
HttpServer::~HttpServer() { stop(); }  // NOLINT(bugprone-exception-escape)

std::expected<std::uint16_t, std::string> HttpServer::listen(const std::string& host, std::uint16_t port) {
    auto& acceptor = loop_->acceptor;
    // Closed again on failure, so that another port can be tried.
    const auto failed = [&](const error_code& ec) {
        error_code ignored;
        acceptor.close(ignored);
        return std::unexpected("cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message());
    };
    error_code ec;
    const auto address = net::ip::make_address(host, ec);
    if (ec) return failed(ec);
    const tcp::endpoint endpoint(address, port);
    if (acceptor.open(endpoint.protocol(), ec)) return failed(ec);
    if (acceptor.set_option(net::socket_base::reuse_address(true), ec)) return failed(ec);
    if (acceptor.bind(endpoint, ec)) return failed(ec);
    if (acceptor.listen(net::socket_base::max_listen_connections, ec)) return failed(ec);
    const std::uint16_t bound = acceptor.local_endpoint(ec).port();
    if (ec) return failed(ec);
    return bound;
}

void HttpServer::start() {
    loop_->accept();
    loop_->thread = std::thread([loop = loop_.get()] { loop->context.run(); });
}

void HttpServer::broadcast(std::string bytes) {
    net::post(loop_->context, [loop = loop_.get(), bytes = std::make_shared<const std::string>(std::move(bytes))] {
        // A push may end a stream, which leaves the set.
        const std::vector<Connection*> streams(loop->streams.begin(), loop->streams.end());
        for (Connection* stream : streams) stream->push(bytes);
    });
}

void HttpServer::stop() {
    if (!loop_->thread.joinable()) return;
    net::post(loop_->context, [loop = loop_.get()] { loop->close_all(); });
    loop_->thread.join();
}

}  // namespace dornavelt::framework
