/*
 * Checks the SHA-1 routines against known digests, through both the one-shot sha1_hex and the
 * streaming path of sha1_init, sha1_add and sha1_result. digest_hex formats the streamed bytes
 * itself, so the streaming path does not depend on sha1_hex. The chunked tests feed the same
 * message in differently sized pieces to show that block buffering does not change the result.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "toolkit/base/sha1.h"

namespace {

std::string hex_of(const std::string &data) {
    // 40 hex digits plus the terminator.
    char hex[41];
    sha1_hex(data.data(), data.size(), hex);
    return hex;
}

std::string digest_hex(Sha1 *sha) {
    uint8_t digest[20];
    sha1_result(sha, digest);
    char hex[41];
    for (int i = 0; i < 20; i++)
        snprintf(hex + i * 2, 3, "%02x", digest[i]);
    return hex;
}

struct VectorCase {
    const char *name;
    std::string message;
    const char *expected;
};

// A 55-byte message still fits its 0x80 byte and 8-byte length into one block (55 + 1 + 8 = 64),
// but 56 needs a second one. Likewise, 119 bytes fit in two blocks and 120 need three.
TEST(Sha1, StandardVectorsAndPaddingBoundaries) {
    const VectorCase cases[] = {
        {"empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"896 bits",
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "a49b2446a02c645bf419f995b67091253a04a259"},
        // Lengths around the 56-byte point where the length no longer fits
        // into the last block, and around whole blocks.
        {"55 a", std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {"56 a", std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {"57 a", std::string(57, 'a'), "f08f24908d682555111be7ff6f004e78283d989a"},
        {"63 a", std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
        {"64 a", std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {"65 a", std::string(65, 'a'), "11655326c708d70319be2610e8a57d9a5b959d3b"},
        {"119 a", std::string(119, 'a'), "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},
        {"120 a", std::string(120, 'a'), "f34c1488385346a55709ba056ddd08280dd4c6d6"},
        {"128 a", std::string(128, 'a'), "ad5b3fdbcb526778c2839d2f151ea753995e26a0"},
    };
    for (const VectorCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hex_of(c.message), c.expected);
    }
}

// A million 'a' in chunks whose sizes never line up with the 64-byte blocks,
// and in other patterns that cross block edges differently.
TEST(Sha1, MillionAInChunks) {
    const std::string million(1000000, 'a');
    const std::vector<size_t> patterns[] = {
        {1}, {7, 13, 1, 63, 65, 129, 3}, {64}, {1000000}, {55, 9, 0, 64, 128, 500},
    };
    for (const std::vector<size_t> &pattern : patterns) {
        std::string name;
        for (size_t size : pattern)
            name += std::to_string(size) + " ";
        SCOPED_TRACE("chunks " + name);
        Sha1 sha;
        sha1_init(&sha);
        size_t offset = 0;
        for (size_t i = 0; offset < million.size(); i++) {
            // Sizes cycle through the pattern, and a 0 entry checks that an empty add changes
            // nothing. Every pattern has a nonzero size, so the loop ends.
            size_t take = pattern[i % pattern.size()];
            if (take > million.size() - offset)
                take = million.size() - offset;
            sha1_add(&sha, million.data() + offset, take);
            offset += take;
        }
        EXPECT_EQ(digest_hex(&sha), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    }
}

// A finished digest leaves state behind, and sha1_init must clear it so that "abc" hashes as if
// fresh.
TEST(Sha1, InitStartsAFreshDigest) {
    Sha1 sha;
    sha1_init(&sha);
    sha1_add(&sha, "something else", 14);
    uint8_t ignored[20];
    sha1_result(&sha, ignored);
    sha1_init(&sha);
    sha1_add(&sha, "abc", 3);
    EXPECT_EQ(digest_hex(&sha), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

} // namespace
