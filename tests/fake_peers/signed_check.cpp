/*
 * Decides whether a recorded request would pass as a signed one, and gives the reason when it
 * would not. check_signed() first walks the headers in the order they came and collects the signed
 * ones, then checks their values, then the signature over timestamp and body, and last the form of
 * the JSON body. The first failed check gives the reason.
 */
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cctype>
#include <string>

#include <nlohmann/json.hpp>

#include "routes.hpp"

namespace dornavelt::fake {

namespace {

// The required order, which is also the order in which check_signed() unpacks the values.
constexpr std::array<std::string_view, 5> kSignedHeaders = {"Content-Type", "Accept-Language", "X-App-Id",
                                                            "X-Timestamp", "X-Signature"};

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Decimal seconds without sign or leading zeros.
bool is_timestamp(std::string_view text) {
    // "0" passes, "012" does not.
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // upper case is refused too
}

bool signature_matches(std::string_view given, std::string_view timestamp, std::string_view body) {
    if (given.size() != 64) return false;
    unsigned char claimed[32];
    for (std::size_t i = 0; i < 32; ++i) {
        const int high = hex_digit(given[2 * i]), low = hex_digit(given[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // Two digits make one byte: "1f" gives 1 * 16 + 15 = 31.
        claimed[i] = static_cast<unsigned char>(high * 16 + low);
    }
    // The exact body bytes are signed, so timestamp 100 with body {} gives "100:{}".
    const std::string message = std::string(timestamp) + ":" + std::string(body);
    unsigned char expected[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), kTestSigningKey.data(), static_cast<int>(kTestSigningKey.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), expected, &length);
    return length == 32 && CRYPTO_memcmp(expected, claimed, 32) == 0;
}

}  // namespace

std::optional<std::string> check_signed(const RecordedRequest& request) {
    std::array<std::string, kSignedHeaders.size()> values;
    std::size_t next = 0;
    for (const auto& [name, value] : request.headers) {
        if (same_name(name, "User-Agent") || same_name(name, "Expect")) return "unexpected header " + name;
        for (std::size_t i = 0; i < kSignedHeaders.size(); ++i) {
            if (!same_name(name, kSignedHeaders[i])) continue;
            // `next` is the index of the header due now. X-App-Id straight after Content-Type has
            // i = 2 but next = 1, and a second Content-Type has i = 0, so both are refused. Other
            // headers may stand in between.
            if (i != next) return "header " + name + " repeated or out of order";
            values[next++] = value;
        }
    }
    // The headers were taken in order, so `next` names the first one missing.
    if (next != kSignedHeaders.size()) return "missing header " + std::string(kSignedHeaders[next]);
    const auto& [content_type, language, app_id, timestamp, signature] = values;
    if (content_type != "application/json") return "Content-Type is not application/json";
    if (language != "en-US" && language != "zh-CN") return "unknown Accept-Language " + language;
    if (app_id != "dornavelt-desktop") return "unknown X-App-Id";
    if (!is_timestamp(timestamp)) return "malformed X-Timestamp";
    if (!signature_matches(signature, timestamp, request.body)) return "signature mismatch";

    const auto body = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
    if (body.is_discarded()) return "body is not JSON";
    // dump() writes no extra whitespace and sorts object keys, so {"b":1,"a":2} is refused because
    // it comes back as {"a":2,"b":1}.
    if (body.dump() != request.body) return "body is not in canonical form";
    // A body without a locale passes; a locale that is not a string never equals the header and is
    // refused.
    if (body.is_object() && body.contains("locale") && body["locale"] != language) {
        return "body locale differs from Accept-Language";
    }
    return std::nullopt;
}

}  // namespace dornavelt::fake
