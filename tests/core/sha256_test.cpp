/*
 * Compares SHA-256 digests with fixed values, for text hashed whole and in pieces.
 */
#include <gtest/gtest.h>

#include "util/sha256.hpp"

namespace dornavelt {
namespace {

TEST(Sha256, KnownDigestsInOnePieceOrMany) {
    EXPECT_EQ(sha256_hex("").value(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("[]").value(), "4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945");
    // Together the pieces are "abc"; the empty one in between must change nothing.
    Sha256 pieces;
    pieces.update("a");
    pieces.update("");
    pieces.update("bc");
    EXPECT_EQ(pieces.hex_digest().value(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace dornavelt
