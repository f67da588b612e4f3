// The start-up CRC-32 table: the standard reflected entries, built once for all its users.
#include "application/Crc32Table.h"

#include <gtest/gtest.h>

#include <zlib.h>

TEST(Crc32Table, EntriesAreTheReflectedTableAndLiveWhileUsed)
{
    ASSERT_EQ(Crc32Table::Get(), nullptr);
    Crc32Table::AddUse();
    const uint32_t* table = Crc32Table::Get();
    ASSERT_NE(table, nullptr);
    const z_crc_t* reference = get_crc_table();
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(table[i], static_cast<uint32_t>(reference[i])) << i;
    Crc32Table::AddUse();
    EXPECT_EQ(Crc32Table::Get(), table);
    Crc32Table::ReleaseUse();
    EXPECT_EQ(Crc32Table::Get(), table);
    Crc32Table::ReleaseUse();
    EXPECT_EQ(Crc32Table::Get(), nullptr);
    Crc32Table::ReleaseUse();  // no use left: nothing happens
    EXPECT_EQ(Crc32Table::UseCount(), 0u);
}
