// The park's picture as the program wrote it on lavapipe (QLM_PICTURE, kept by the
// QLM.final.headless.content.picture.vulkan test and named by QLM_PICTURE_FILE; the run's log by
// QLM_GAME_LOG): a 1280 x 720 PNG of the window target that the log names with its size. Skipped
// without the file.
#include "kestro/src/platform/PlatformImageDecode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
class ParkPictureFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* file = std::getenv("QLM_PICTURE_FILE");
        if (!file || !file[0])
            GTEST_SKIP() << "QLM_PICTURE_FILE names no picture of the program";
        path = file;
        const char* why = nullptr;
        ASSERT_TRUE(PlatformLoadBitmap(file, bitmap, &why)) << file << ": " << (why ? why : "");
    }
    void TearDown() override { PlatformFreeBitmap(bitmap); }
    uint32_t At(uint32_t x, uint32_t y) const { return bitmap.argb[size_t(y) * bitmap.width + x] & 0xFFFFFF; }

    std::string path;
    PlatformBitmap bitmap;
};
} // namespace

TEST_F(ParkPictureFile, IsTheWindowTargetAt1280x720AndTheLogNamesIt)
{
    EXPECT_EQ(bitmap.width, 1280u);
    EXPECT_EQ(bitmap.height, 720u);
    const char* log = std::getenv("QLM_GAME_LOG");
    ASSERT_TRUE(log && log[0]);
    std::ifstream in(log);
    std::string line, wrote;
    while (std::getline(in, line))
        if (line.rfind("[Game] Picture: wrote ", 0) == 0)
            wrote = line;
    EXPECT_EQ(wrote.rfind("[Game] Picture: wrote " + path + ", 1280 x 720, ", 0), 0u) << wrote;
}
