#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "framework/assets.hpp"
#include "framework/http_server.hpp"

namespace dornavelt::framework {

// Whether an Accept-Encoding header admits Brotli ("br" or "*" with a weight above zero).
bool accepts_brotli(std::optional<std::string_view> accept_encoding);

// The page's files as the bridge serves them: the stored Brotli bytes to a client that accepts them, otherwise the
// file decompressed once and kept; the page itself with the bridge script in front. Not thread-safe: the server
// calls it from its one thread.
class ServedAssets {
public:
    // The answer for a page file, or none when the path names no page file.
    std::optional<HttpAnswer> answer(std::string_view path, bool brotli, bool head_only);

private:
    const std::string* plain(const Asset& asset);

    std::map<const Asset*, std::string> plain_;
};

}  // namespace dornavelt::framework
