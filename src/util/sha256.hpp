#pragma once

#include <string>
#include <string_view>

#include "error/app_error.hpp"

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace dornavelt {

// Incremental SHA-256; the digest comes out as 64 lower-case hexadecimal digits. OpenSSL fails only when it cannot
// allocate; a failure at any step is kept and given by the digest.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // Ends the hash; the object is then spent.
    Result<std::string> hex_digest();

private:
    EVP_MD_CTX* ctx_;
    bool failed_ = false;
};

Result<std::string> sha256_hex(std::string_view bytes);
// HMAC-SHA256 (RFC 2104) of the message, as 64 lower-case hexadecimal digits.
Result<std::string> hmac_sha256_hex(std::string_view key, std::string_view message);

}  // namespace dornavelt
