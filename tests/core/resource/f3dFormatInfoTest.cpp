// The format table: element sizes, block shapes, flags, platform formats, and numbers outside the
// table.
#include "kestro/src/core/resource/f3dFormatInfo.h"
#include "kestro/src/platform/gpu/GpuPlatform.h"

#include <gtest/gtest.h>

#include <cstring>

// Each row gives a format, the caller's default size and the expected answer. The default counts
// only for format 0, where 7 comes back as 7; format 128 answers 16 although 3 was offered. For
// block formats the size is that of a whole block, such as 8 bytes for format 97.
TEST(f3dFormatInfo, ElementSizesOfPlainAndBlockFormats)
{
    struct Case
    {
        int32_t format;
        uint32_t defaultSize, expected;
    } cases[] = {{0, 0, 0},    {0, 7, 7},    {1, 0, 16},   {5, 0, 16},   {6, 0, 12}, {96, 0, 1},
                 {106, 0, 6},  {97, 0, 8},   {99, 0, 16},  {114, 0, 32}, {120, 0, 4}, {129, 0, 8},
                 {130, 0, 8},  {84, 0, 1},   {108, 0, 1},  {128, 3, 16}};
    for (const Case& c : cases)
        EXPECT_EQ(GetFormatElementSize(c.format, c.defaultSize), c.expected) << "format " << c.format;
}

// 130 is the last number in the table, so 131 is the nearest miss above and -1 the nearest below.
// Negative numbers must be caught too, or they would index in front of the table.
TEST(f3dFormatInfo, NumbersOutsideTheTableAnswerAsFormatZero)
{
    for (int32_t format : {-1, 131, 255, 100000, INT32_MIN})
    {
        EXPECT_EQ(GetFormatElementSize(format, 9), 9u) << format;
        EXPECT_STREQ(f3dGetFormatName(format), "Unknown");
        // The entry itself has size 0, so the 9 above can only be the caller's default.
        EXPECT_EQ(f3dGetFormatInfo(format).elementSize, 0);
    }
}

TEST(f3dFormatInfo, BlockShapesAndFlags)
{
    // Shapes are stored as powers of two: a shift of 2 means 4 elements across. Format 115 has
    // shifts 4 and 3, a block of 16 by 8, and format 120 has 1 and 0, a block of 2 by 1.
    EXPECT_EQ(f3dFormatInfoTable[97].blockWidthShift, 2);
    EXPECT_EQ(f3dFormatInfoTable[115].blockWidthShift, 4);
    EXPECT_EQ(f3dFormatInfoTable[115].blockHeightShift, 3);
    EXPECT_EQ(f3dFormatInfoTable[120].blockWidthShift, 1);
    EXPECT_EQ(f3dFormatInfoTable[120].blockHeightShift, 0);
    // A partly filled block counts as a whole one: 9 elements in blocks of 4 need 3 blocks, while
    // 8 need exactly 2.
    EXPECT_EQ(f3dElementsAcross(9, f3dFormatInfoTable[97].blockWidthShift), 3u);
    EXPECT_EQ(f3dElementsAcross(8, f3dFormatInfoTable[97].blockWidthShift), 2u);
    EXPECT_EQ(f3dElementsAcross(1, 0), 1u);
    int srgb = 0, depth = 0, stencil = 0;
    for (int i = 0; i < kf3dFormatCount; ++i)
    {
        srgb += f3dFormatInfoTable[i].sRGB;
        depth += f3dFormatInfoTable[i].depth;
        stencil += f3dFormatInfoTable[i].stencil;
        const uint8_t word = f3dFormatInfoTable[i].wordSize;
        const char* name = f3dFormatNames[i];
        // The expected word size is read from the format's name, which ties the two tables
        // together row by row. 0 means the name gives no hint, and the check is skipped for that
        // row.
        uint8_t expected = 0;
        if (std::strstr(name, "_In32"))
            expected = 4;
        else if (std::strstr(name, "_In16"))
            expected = 2;
        else if (std::strstr(name, "_In8") || std::strncmp(name, "BC_", 3) == 0)
            expected = 1;
        if (expected)
        {
            EXPECT_EQ(word, expected) << name;
        }
    }
    // The totals work with the lists below: seven sRGB formats are named and the sum is seven, so
    // a flag set on any further row would show up here. Stencil is pinned the same way by three
    // rows.
    EXPECT_EQ(srgb, 7);
    EXPECT_EQ(depth, 9);
    EXPECT_EQ(stencil, 3);
    for (int i : {37, 61, 75, 78, 98, 100, 102})
        EXPECT_EQ(f3dFormatInfoTable[i].sRGB, 1) << i;
    EXPECT_EQ(f3dFormatInfoTable[128].sRGB, 0);
    for (int i : {87, 88, 129})
        EXPECT_EQ(f3dFormatInfoTable[i].stencil, 1) << i;
    EXPECT_STREQ(f3dFormatNames[96], "A8un_In8");
    EXPECT_STREQ(f3dFormatNames[130], "B16G16R16A16f_In16");
}

// Checks the four answers for a format side by side. Storage is typeless wherever there is one,
// and the view adds the type. Depth formats need a separate shader form: 86 is D32_FLOAT as a view
// but R32_FLOAT when a shader reads it.
TEST(f3dFormatInfo, PlatformFormatsAndComponentTypes)
{
    struct Row
    {
        int32_t format;
        // In these rows component type 1 goes with UINT views, 2 with SINT, and 3 with float and
        // UNORM. The combined depth and stencil formats 87 and 129 also answer 1, and 0 means
        // there is no view.
        uint32_t storage, view, shaderResource, componentType;
    };
    const Row rows[] = {
        {0, 0, 0, 0, 0},                                                   // "Unknown": no platform form
        {1, kGpuFormat_R32G32B32A32_TYPELESS, kGpuFormat_R32G32B32A32_FLOAT, kGpuFormat_R32G32B32A32_FLOAT, 3},
        {4, kGpuFormat_R32G32B32A32_TYPELESS, 0, 0, 0},                    // storage without a view
        {49, kGpuFormat_R16_TYPELESS, kGpuFormat_R16_UINT, kGpuFormat_R16_UINT, 1},  // the index format
        {57, kGpuFormat_R8G8B8A8_TYPELESS, kGpuFormat_R8G8B8A8_UINT, kGpuFormat_R8G8B8A8_UINT, 1},
        {58, kGpuFormat_R8G8B8A8_TYPELESS, kGpuFormat_R8G8B8A8_SINT, kGpuFormat_R8G8B8A8_SINT, 2},
        {59, kGpuFormat_R8G8B8A8_TYPELESS, kGpuFormat_R8G8B8A8_UNORM, kGpuFormat_R8G8B8A8_UNORM, 3},
        {86, kGpuFormat_R32_TYPELESS, kGpuFormat_D32_FLOAT, kGpuFormat_R32_FLOAT, 3},
        {87, kGpuFormat_R24G8_TYPELESS, kGpuFormat_D24_UNORM_S8_UINT, kGpuFormat_R24_UNORM_X8_TYPELESS, 1},
        {91, kGpuFormat_R16_TYPELESS, kGpuFormat_D16_UNORM, kGpuFormat_R16_UNORM, 3},
        {97, kGpuFormat_BC1_TYPELESS, kGpuFormat_BC1_UNORM, kGpuFormat_BC1_UNORM, 3},
        {129, kGpuFormat_R32G8X24_TYPELESS, kGpuFormat_D32_FLOAT_S8X24_UINT, kGpuFormat_R32_FLOAT_X8X24_TYPELESS, 1},
        {130, 0, 0, 0, 0},
        {131, 0, 0, 0, 0},  // outside the table reads as "Unknown"
    };
    for (const Row& r : rows)
    {
        EXPECT_EQ(f3dGetStorageFormat(r.format), r.storage) << r.format;
        EXPECT_EQ(f3dGetViewFormat(r.format), r.view) << r.format;
        EXPECT_EQ(f3dGetShaderResourceFormat(r.format), r.shaderResource) << r.format;
        EXPECT_EQ(f3dGetComponentType(r.format), r.componentType) << r.format;
    }
}
