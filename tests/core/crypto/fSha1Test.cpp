// SHA-1 against the FIPS 180 vectors (padding tails of 55 and 56 bytes included) and HMAC-SHA1
// against the RFC 2202 vectors.
#include "kestro/src/core/crypto/fSha1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
// Compares SHA-1 and HMAC-SHA1 results with known vectors as lower-case hex text, so that a
// mismatch prints readably. Whole messages go through the one-call Hash; another test feeds a
// message in parts through Reset, Update, Final and Digest, in that order, and expects the same
// digest.
std::string Hex(const uint8_t* d, size_t n)
{
    std::string s;
    // Room for two hex digits and the terminator that snprintf writes.
    char buf[3];
    for (size_t i = 0; i < n; ++i)
    {
        snprintf(buf, sizeof(buf), "%02x", d[i]);
        s += buf;
    }
    return s;
}

std::string Sha1Hex(const std::string& m)
{
    uint8_t d[20];
    fSha1::Hash(m.data(), m.size(), d);
    return Hex(d, 20);
}
}

TEST(fSha1, DigestsMatchTheStandardsVectorsForEveryTailLength)
{
    struct Case
    {
        std::string message;
        const char* digest;
    };
    // Padding adds one marker byte and an eight-byte length. A tail of 55 bytes fills its block
    // exactly, 55 + 1 + 8 = 64, while 56 spills into another. Lengths 119 and 120 repeat both
    // cases after one full block, and 64 leaves no tail at all.
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},  // padding fits one block
        {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},  // padding needs two
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(119, 'a'), "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},
        {std::string(120, 'a'), "f34c1488385346a55709ba056ddd08280dd4c6d6"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sha1Hex(c.message), c.digest) << "length " << c.message.size();
}

TEST(fSha1, BlocksPassedToUpdateCountInTheFinalTotalLength)
{
    const std::string m(200, 'q');
    fSha1 sha;
    sha.Reset();
    sha.Update(m.data(), 128);
    // Update has taken two whole 64-byte blocks. Final gets the remaining 72 bytes, again more
    // than one block, together with the full length of 200: the padding must encode 1600 bits, not
    // the 576 of this last part.
    sha.Final(m.data() + 128, m.size() - 128, m.size());
    uint8_t split[20];
    sha.Digest(split);
    EXPECT_EQ(Hex(split, 20), Sha1Hex(m));
}

TEST(fHmacSha1, MatchesTheRfc2202Vectors)
{
    struct Case
    {
        std::vector<uint8_t> key;
        std::string data;
        const char* mac;
    };
    // This key is the byte sequence 1 to 25.
    std::vector<uint8_t> key4;
    for (uint8_t i = 1; i <= 25; ++i)
        key4.push_back(i);
    // The 80-byte keys exceed the 64-byte block, so HMAC hashes them down to 20 bytes before use;
    // the shorter keys are padded with zeros instead.
    const Case cases[] = {
        {std::vector<uint8_t>(20, 0x0b), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {{'J', 'e', 'f', 'e'}, "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::vector<uint8_t>(20, 0xaa), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {key4, std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {std::vector<uint8_t>(20, 0x0c), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {std::vector<uint8_t>(80, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {std::vector<uint8_t>(80, 0xaa), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const Case& c : cases)
    {
        uint8_t mac[20];
        fHmacSha1(c.key.data(), c.key.size(), c.data.data(), c.data.size(), mac);
        EXPECT_EQ(Hex(mac, 20), c.mac) << c.data;
    }
}
