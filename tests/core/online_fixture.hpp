#pragma once

// Online tests: the fake peers on 127.0.0.1, the analysis service's and the registry's address and the test key in
// the environment, and no proxy in between.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "fake_peers.hpp"
#include "fs_fixture.hpp"

namespace dornavelt::testing {

class OnlineEnv {
public:
    OnlineEnv()
        : api_url_("DORNAVELT_API_URL", peers_.base_url().c_str()),
          registry_url_("DORNAVELT_CLAWHUB_URL", peers_.base_url().c_str()),
          key_("DORNAVELT_API_SIGNING_KEY", fake::kTestSigningKey.data()) {}

    fake::FakePeers& peers() { return peers_; }
    std::string url(std::string_view path) const { return peers_.base_url() + std::string(path); }

private:
    static constexpr std::array<const char*, 7> kProxyVariables = {
        "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "NO_PROXY"};

    std::array<std::unique_ptr<ScopedEnv>, kProxyVariables.size()> no_proxy_ = [] {
        std::array<std::unique_ptr<ScopedEnv>, kProxyVariables.size()> cleared;
        for (std::size_t i = 0; i < cleared.size(); ++i) cleared[i] = std::make_unique<ScopedEnv>(kProxyVariables[i], nullptr);
        return cleared;
    }();
    fake::FakePeers peers_;
    ScopedEnv api_url_;
    ScopedEnv registry_url_;
    ScopedEnv key_;
};

// Fails the test for every file under `root` that holds the signing key.
inline void expect_no_file_holds_key(const std::filesystem::path& root) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        EXPECT_EQ(read_file(entry.path()).find(fake::kTestSigningKey), std::string::npos) << entry.path();
    }
}

}  // namespace dornavelt::testing
