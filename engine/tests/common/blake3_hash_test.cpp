/*
 * Checks the BLAKE3 helper against known digests and checks that feeding input in pieces gives the
 * one-shot result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/blake3_hash.h"

namespace mvengine::blake3_hash {
namespace {

TEST(Blake3HashTest, MatchesPublishedVectors) {
    EXPECT_EQ(hex_digest(""), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
    EXPECT_EQ(hex_digest("abc"), "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
}

TEST(Blake3HashTest, IncrementalEqualsOneShotAcrossChunkBoundaries) {
    // Longer than several 1 KiB chunks so the tree mode and SIMD paths run.
    std::string input;
    // The period of 251 does not divide the 1024-byte chunk, so neighbouring chunks differ in
    // content.
    for (int i = 0; i < 10000; ++i) input.push_back(static_cast<char>(i % 251));
    Hasher hasher;
    // Pieces of 777 bytes straddle chunk boundaries; the thirteenth holds the remaining 676.
    for (std::size_t offset = 0; offset < input.size(); offset += 777) {
        hasher.update(std::string_view(input).substr(offset, 777));
    }
    EXPECT_EQ(hasher.finalize_hex(), hex_digest(input));
    EXPECT_EQ(hasher.finalize_hex().size(), 64u);
}

}  // namespace
}  // namespace mvengine::blake3_hash
