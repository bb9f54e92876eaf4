#pragma once

#include <string>
#include <string_view>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace dornavelt {

// Incremental SHA-256; the digest comes out as 64 lower-case hexadecimal digits.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // Ends the hash; the object is then spent.
    std::string hex_digest();

private:
    EVP_MD_CTX* ctx_;
};

std::string sha256_hex(std::string_view bytes);
// HMAC-SHA256 (RFC 2104) of the message, as 64 lower-case hexadecimal digits.
std::string hmac_sha256_hex(std::string_view key, std::string_view message);
// Two lower-case hexadecimal digits per byte, in byte order.
std::string hex_lower(std::string_view bytes);

}  // namespace dornavelt
