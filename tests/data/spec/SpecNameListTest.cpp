// Enum and flags name lookups: exact names, positions and sign-widened flag bits.
#include "data/spec/SpecNameList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Checks the lookups that turn a name into its list position or flag bit. The fixture makes
// "name0", "name1" and so on, then points a SpecNameList at that text. Result variables start with
// marker values, so a miss can be seen to leave them alone.
struct NameListFixture
{
    explicit NameListFixture(uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i)
            texts.push_back("name" + std::to_string(i));
        // Starts once texts is complete: growing the vector could move its strings and leave
        // stored pointers dangling.
        for (const std::string& t : texts)
            pointers.push_back(t.c_str());
        list = SpecNameList{n, 0, pointers.data()};
    }
    std::vector<std::string> texts;
    std::vector<const char*> pointers;
    SpecNameList list;
};
} // namespace

TEST(SpecNameList, NamesAreFoundExactlyAndByPosition)
{
    NameListFixture f(3);
    uint32_t index = 99;
    EXPECT_TRUE(FindNameIndex(&f.list, "name2", &index));
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(GetNameIndex(&f.list, "name1"), 1u);
    for (const char* miss : {"Name1", "name", "name10", ""})
    {
        SCOPED_TRACE(miss);
        index = 99;
        EXPECT_FALSE(FindNameIndex(&f.list, miss, &index));
        EXPECT_EQ(index, 99u);
    }
    const char* twice[] = {"a", "b", "a"};
    const SpecNameList dup{3, 0, twice};
    EXPECT_EQ(GetNameIndex(&dup, "a"), 0u);  // the first match wins
}

TEST(SpecNameList, FlagBitsWrapAtThirtyTwoAndWidenWithTheirSign)
{
    NameListFixture f(40);
    const struct
    {
        const char* name;
        int64_t bit;
    } cases[] = {
        {"name0", 1},
        {"name5", 32},
        {"name30", int64_t(1) << 30},
        {"name31", int64_t(0xFFFFFFFF80000000ull)},
        {"name32", 1},
        {"name39", 128},
    };
    // The bit is the position modulo 32: "name39" gives 39 - 32 = 7, so 1 << 7 = 128. Position 31
    // gives 0x80000000, whose sign fills the upper half of the 64-bit result.
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        int64_t bit = 0;
        ASSERT_TRUE(FindFlagBit(&f.list, k.name, &bit));
        EXPECT_EQ(bit, k.bit);
    }
    int64_t untouched = 7;
    EXPECT_FALSE(FindFlagBit(&f.list, "name40", &untouched));
    EXPECT_EQ(untouched, 7);
}
