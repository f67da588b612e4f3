// The submissions' content hash: a change to any one byte of a run, at any length and on either
// side of the lengths where the mix takes four words at a time, changes the hash, and so does
// the run's length.
#include "render/models/frAtlasContentHash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

TEST(AtlasContentHash, EveryByteAndTheLengthOfARunChangeItsMix)
{
    std::vector<uint8_t> bytes(300);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 37 + 11);
    std::set<uint64_t> byLength;
    for (size_t length : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(31), size_t(63), size_t(64), size_t(65),
                          size_t(95), size_t(96), size_t(127), size_t(128), size_t(224), size_t(300)})
    {
        const uint64_t whole = AtlasMixBytes(5, bytes.data(), length);
        EXPECT_TRUE(byLength.insert(whole).second) << "length " << length;
        for (size_t at = 0; at < length; ++at)
            for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80)})
            {
                bytes[at] ^= flip;
                EXPECT_NE(AtlasMixBytes(5, bytes.data(), length), whole) << "length " << length << ", byte " << at;
                bytes[at] ^= flip;
            }
    }
    // Words that trade places within a run change it too.
    std::vector<uint64_t> words = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint64_t ordered = AtlasMixBytes(0, words.data(), 64);
    std::swap(words[0], words[1]);
    EXPECT_NE(AtlasMixBytes(0, words.data(), 64), ordered);
    std::swap(words[0], words[1]);
    std::swap(words[0], words[4]);
    EXPECT_NE(AtlasMixBytes(0, words.data(), 64), ordered);
}
