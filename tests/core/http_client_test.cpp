#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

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
    ~SilentPeer() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(HttpClient, EveryRequestCarriesTheOverallTimeOut) {
    auto client = HttpClient::create(std::chrono::milliseconds(300));
    ASSERT_TRUE(client) << client.error().display();
    SilentPeer peer;
    const std::string url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/";
    // A copy shares the pool and the setting.
    HttpClient copy = *client;
    for (const HttpClient* c : {&*client, &copy}) {
        auto request = c->new_request();
        ASSERT_TRUE(request);
        curl_easy_setopt(request.get(), CURLOPT_URL, url.c_str());
        EXPECT_EQ(curl_easy_perform(request.get()), CURLE_OPERATION_TIMEDOUT);
    }
}

}  // namespace
}  // namespace dornavelt::services::http
