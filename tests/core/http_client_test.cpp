#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <stop_token>
#include <string>
#include <vector>

#include "services/http/client.hpp"

namespace dornavelt::services::http {
namespace {

// A peer on 127.0.0.1 that takes connections into its backlog and never answers.
class SilentPeer {
public:
    SilentPeer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(fd_, 4), 0);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~SilentPeer() {
        for (int fd : accepted_) ::close(fd);
        ::close(fd_);
    }
    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    // Returns once a client has connected; the connection stays open and unanswered.
    void accept_one() { accepted_.push_back(::accept(fd_, nullptr, nullptr)); }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> accepted_;
};

CURLcode perform(const HttpClient& client, const std::string& url) {
    auto request = client.new_request();
    if (!request) return CURLE_OUT_OF_MEMORY;
    curl_easy_setopt(request.get(), CURLOPT_URL, url.c_str());
    return curl_easy_perform(request.get());
}

TEST(HttpClient, EveryRequestCarriesTheOverallTimeOut) {
    auto client = HttpClient::create(std::chrono::milliseconds(300));
    ASSERT_TRUE(client) << client.error().display();
    SilentPeer peer;
    // A copy shares the pool and the setting.
    HttpClient copy = *client;
    for (const HttpClient* c : {&*client, &copy}) EXPECT_EQ(perform(*c, peer.url()), CURLE_OPERATION_TIMEDOUT);
}

// A shutdown must not wait for the time-out of a request the peer holds: the transfer that waits breaks off, and so
// does one begun after.
TEST(HttpClient, AStopBreaksOffTransfersUnderWayAndLater) {
    std::stop_source stopping;
    auto client = HttpClient::create(std::chrono::seconds(60), stopping.get_token());
    ASSERT_TRUE(client) << client.error().display();
    SilentPeer peer;
    auto waiting = std::async(std::launch::async, [&] { return perform(*client, peer.url()); });
    peer.accept_one();
    stopping.request_stop();
    EXPECT_EQ(waiting.get(), CURLE_ABORTED_BY_CALLBACK);
    EXPECT_EQ(perform(*client, peer.url()), CURLE_ABORTED_BY_CALLBACK);
}

}  // namespace
}  // namespace dornavelt::services::http
