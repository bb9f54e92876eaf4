/*
 * Turns a request path into an answer built from the embedded assets, which are stored
 * brotli-compressed. Assets other than pages go out as stored when the caller reports that the
 * client takes brotli. Pages, and whatever goes to other clients, are decompressed on first use
 * and kept in plain_, which later answers point into.
 */
#include "framework/served_assets.hpp"

#include <charconv>

#include "util/text.hpp"

namespace dornavelt::framework {

namespace {

// The build names the files under /assets/ by a hash of their content, so a name never changes its bytes.
constexpr std::string_view kHashedFolder = "/assets/";
constexpr const char* kForever = "public, max-age=31536000, immutable";

// Looks for a "q=" among an item's parameters: "br;q=0" gives false, "br;q=0.5" and a bare "br"
// give true, and a weight that cannot be parsed gives false.
bool weight_above_zero(std::string_view parameters) {
    for (;;) {
        const auto semicolon = parameters.find(';');
        if (semicolon == std::string_view::npos) return true;
        parameters.remove_prefix(semicolon + 1);
        const std::string_view parameter = trim(parameters.substr(0, parameters.find(';')));
        if (!starts_with_ascii_ci(parameter, "q=")) continue;
        double weight = 0;
        const std::string_view value = parameter.substr(2);
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), weight);
        return ec == std::errc() && weight > 0;
    }
}

}  // namespace

bool accepts_brotli(std::optional<std::string_view> accept_encoding) {
    if (!accept_encoding) return false;
    std::string_view rest = *accept_encoding;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        const std::string_view coding = trim(item.substr(0, item.find(';')));
        // The size check keeps out longer names that merely begin with "br".
        const bool names_brotli = (coding.size() == 2 && starts_with_ascii_ci(coding, "br")) || coding == "*";
        if (names_brotli && weight_above_zero(item)) return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

const std::string* ServedAssets::plain(const Asset& asset) {
    if (auto kept = plain_.find(&asset); kept != plain_.end()) return &kept->second;
    auto content = decompress(asset);
    // A failure is not kept, so the next request for this asset tries again.
    if (!content) return nullptr;
    if (asset.mime_type.starts_with("text/html")) content = with_page_bridge(*content);
    return &plain_.emplace(&asset, std::move(*content)).first->second;
}

std::optional<HttpAnswer> ServedAssets::answer(std::string_view path, bool brotli, bool head_only) {
    const Asset* asset = find_asset(path == "/" ? "/index.html" : path);
    if (!asset) return std::nullopt;
    HttpAnswer answer;
    answer.content_type = asset->mime_type;
    answer.head_only = head_only;
    // The page gets the bridge script put in, so it never goes out as stored; it is small.
    const bool page = asset->mime_type.starts_with("text/html");
    if (!page) {
        // Set on the plain form too, so that a shared cache does not hand brotli bytes to a client
        // that cannot read them.
        answer.headers.emplace_back("Vary", "Accept-Encoding");
        if (path.starts_with(kHashedFolder)) answer.headers.emplace_back("Cache-Control", kForever);
    }
    if (brotli && !page) {
        answer.headers.emplace_back("Content-Encoding", "br");
        answer.body = asset->brotli;
        return answer;
    }
    const std::string* content = plain(*asset);
    if (!content) return refusal(500, "Damaged asset");
    // Just a view is handed over, so the kept string must stay in place until the answer has been
    // written.
    answer.body = std::string_view(*content);
    return answer;
}

}  // namespace dornavelt::framework
