// Archive sets written by the archive writer load, link, activate and unload through the
// loader: byte orders, zlib and streamed parts, fix-ups, linked archives and references.
#include "ArchiveTestSupport.h"

#include <cstring>

namespace
{
using PackedArchiveTest = ArchiveTest;
} // namespace

TEST_F(PackedArchiveTest, StoredArchiveLoadsAndReferencesReadItsData)
{
    Write("simple", SimpleSpec());
    ResourceArchiveHandle* h = Load("simple");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ArchiveLoadState(h), 2);
    void* alpha = Data(h, "alpha");
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(std::memcmp(alpha, "alpha data", 10), 0);
    void* beta = Data(h, "BETA");
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(std::memcmp(beta, "beta data!", 10), 0);
    EXPECT_EQ(Data(h, "gamma"), nullptr);
    Unload(h);
}
