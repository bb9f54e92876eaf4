/*
 * Computes SHA-256 digests and HMACs through OpenSSL and gives them as hexadecimal text. Sha256
 * takes its input in pieces and remembers a failed step in failed_, so a caller has one Result to
 * check, that of hex_digest(). sha256_hex() is the same sequence for input held whole.
 */
#include "util/sha256.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cerrno>

#include "util/hex.hpp"

namespace dornavelt {

namespace {
AppError digest_failed() { return AppError::io(ENOMEM); }
}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    // The null test comes first, so a context that was not allocated is never initialised.
    failed_ = ctx_ == nullptr || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1;
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::update(std::string_view bytes) {
    // Nothing is hashed after a failure, so a later success cannot clear failed_.
    if (!failed_) failed_ = EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()) != 1;
}

Result<std::string> Sha256::hex_digest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (failed_ || EVP_DigestFinal_ex(ctx_, digest, &length) != 1) return fail(digest_failed());
    return hex_lower(std::string_view(reinterpret_cast<const char*>(digest), length));
}

Result<std::string> sha256_hex(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.hex_digest();
}

Result<std::string> hmac_sha256_hex(std::string_view key, std::string_view message) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const auto* done = HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &length);
    if (done == nullptr) return fail(digest_failed());
    return hex_lower(std::string_view(reinterpret_cast<const char*>(mac), length));
}

}  // namespace dornavelt
