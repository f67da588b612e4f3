// The texture items of the archive tool: their command-line form, and the records and parts they
// become in a build description.
#include "tools/kestro_archive/ArchiveDescriptionFile.h"
#include "tools/kestro_archive/TextureContentWriter.h"

#include <gtest/gtest.h>

TEST(TextureContentWriter, TextureItemsParseOrNameTheirFault)
{
    TextureContentWriter::Texture t;
    ASSERT_TRUE(TextureContentWriter::ParseTexture("Grid=35:64x64:7,32x32:6@GridStream", t));
    EXPECT_EQ(t.name, "Grid");
    EXPECT_EQ(t.format, 35);
    EXPECT_EQ(t.dimension, 1);
    ASSERT_EQ(t.levels.size(), 2u);
    EXPECT_EQ(t.levels[1].width, 32);
    EXPECT_EQ(t.levels[1].mips, 6);
    EXPECT_EQ(t.streamName, "GridStream");
    ASSERT_TRUE(TextureContentWriter::ParseTexture("Sky=35cube:8x8:4", t));
    EXPECT_EQ(t.dimension, 3);
    EXPECT_EQ(t.arraySize, 6u);
    for (const char* bad : {"Grid", "=35:4x4:1", "Grid=0:4x4:1", "Grid=131:4x4:1", "Grid=35", "Grid=35:4x4",
                            "Grid=35:0x4:1", "Grid=35:4x4:16", "Grid=35:4x4:1@", "Grid=35:4x4:1;"})
        EXPECT_FALSE(TextureContentWriter::ParseTexture(bad, t)) << bad;
}

TEST(TextureContentWriter, ADescriptionsTexturesBecomeRecordsAndLevelParts)
{
    const std::string json = R"({"types": [], "entries": [], "parts": [{"name": "main", "blocks": []}],
                                 "textures": ["Grid=35:8x8:4,4x4:3@GridStream"]})";
    ArchiveWriter::ArchiveDesc desc;
    std::string error;
    ASSERT_TRUE(ArchiveWriter::ParseDescription(json, "", desc, &error)) << error;
    EXPECT_TRUE(desc.streamed);
    ASSERT_EQ(desc.entries.size(), 2u);
    ASSERT_EQ(desc.parts.size(), 3u);
    const ArchiveWriter::PartDesc& main = desc.parts[desc.mainPart];
    ASSERT_EQ(main.blocks.size(), 2u);
    const std::vector<uint8_t>& record = main.blocks[0].bytes;
    ASSERT_EQ(record.size(), 24u + 12u);
    EXPECT_EQ(record[16], 35);
    EXPECT_EQ(record[18], 2);
    EXPECT_EQ(record[19], 2);
    // The base part's chunk, then one chunk per level part holding exactly that level's bytes.
    ASSERT_EQ(main.groups.size(), 1u);
    EXPECT_EQ(main.groups[0].chunks[0].parameter, 2u);
    EXPECT_TRUE(main.groups[0].chunks[0].bytes.empty());
    EXPECT_EQ(desc.parts[1].name, "Textures_L0");
    EXPECT_EQ(desc.parts[1].groups[0].chunks[0].bytes.size(), (64u + 16u + 4u + 1u) * 4u);
    EXPECT_EQ(desc.parts[2].groups[0].chunks[0].parameter, 1u);

    const std::string bad = R"({"types": [], "entries": [], "parts": [{"name": "main", "blocks": []}],
                                "textures": ["Grid=35"]})";
    EXPECT_FALSE(ArchiveWriter::ParseDescription(bad, "", desc, &error));
    EXPECT_NE(error.find("textures[0]"), std::string::npos) << error;
}
