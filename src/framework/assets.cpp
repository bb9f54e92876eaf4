/*
 * Looks up the embedded files, unpacks them and prepares the page for a front end that cannot
 * inject scripts.
 */
#include "framework/assets.hpp"

#include <brotli/decode.h>

#include "util/text.hpp"

namespace dornavelt::framework {

const Asset* find_asset(std::string_view path) {
    for (const auto& asset : embedded_assets()) {
        if (asset.path == path) return &asset;
    }
    return nullptr;
}

std::optional<std::string> decompress(const Asset& asset) {
    std::string out(asset.size, '\0');
    // Goes in as the room available and comes back as the bytes written, so a stream that is too
    // short fails the size comparison and one that is too long fails in the decoder.
    size_t size = out.size();
    auto result = BrotliDecoderDecompress(asset.brotli.size(), reinterpret_cast<const uint8_t*>(asset.brotli.data()),
                                          &size, reinterpret_cast<uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) return std::nullopt;
    return out;
}

std::string with_page_bridge(std::string_view html) {
    std::string script = "<script>";
    script += page_bridge_script();
    script += "</script>";
    // Offsets found in this copy are used on html itself, so lowering must keep the length.
    std::string lower = ascii_lower(html);
    size_t at = 0;
    for (auto head = lower.find("<head"); head != std::string::npos; head = lower.find("<head", head + 1)) {
        char next = head + 5 < lower.size() ? lower[head + 5] : '\0';
        if (next != '>' && !is_white_space(static_cast<unsigned char>(next))) continue;  // not <header>
        auto close = lower.find('>', head);
        // A head tag that never closes leaves at 0, which puts the script first.
        if (close != std::string::npos) at = close + 1;
        break;
    }
    std::string out(html.substr(0, at));
    out += script;
    out += html.substr(at);
    return out;
}

}  // namespace dornavelt::framework
