// The park's shipped particle effects compiled from their JSON by the archive tool's reader and
// loaded through the resource type's loader; a damaged copy of each is refused with one line
// naming its file and counted once by the refusal hook. Faults in a description name the member.
#include "render/particles/ParticleResourceType.h"
#include "tests/render/particles/ParticleTestSupport.h"
#include "tests/support/CapturedLogLines.h"
#include "tests/support/TestPaths.h"
#include "tools/kestro_archive/ParticleEffectJson.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
// Every JSON description in the park's particle directory is parsed, written as an image and
// loaded twice, the second time with a damaged header. The refusal hook is a plain function
// without arguments, so it reports through this global, which the test clears for each file. A
// second test feeds the parser faulty text and checks the wording of its errors, then loads a
// minimal description to check the defaults.
uint32_t g_shippedEffectRefusals = 0;
void CountShippedEffectRefusal() { ++g_shippedEffectRefusals; }

std::string ReadShippedEffect(const std::filesystem::path& file)
{
    // Binary mode and stream-buffer iterators keep every byte, white space and line ends included.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Loads the image as the archive does (header record, contents chunk) under the entry's name.
bool LoadThroughTheType(ParticleResourceType* type, const ParticleEffectImage& image, const char* entry, bool damage)
{
    ParticleEffectDef header;
    std::memcpy(&header, image.header.data(), sizeof header);
    ResourceTypeLoaderBase* loader = type->CreateLoader(entry, &header, type);
    // A non-fatal check followed by a return is used because gtest's ASSERT macros return void and
    // cannot stand in a function that returns bool.
    EXPECT_NE(loader, nullptr);
    if (!loader || !loader->PrepareChunk(uint32_t(image.contents.size()), 0))
        return false;
    uint8_t* block = static_cast<ParticleEffectLoader*>(loader)->Block();
    std::memcpy(block, image.contents.data(), image.contents.size());
    if (damage)
        header.directory.streamOffset = 0xfff8;  // the stream table past the contents
    loader->FinaliseChunk(0);
    // The result is read before ReleaseChunk, which sets contents to null for a loaded effect as
    // well.
    const bool loaded = header.contents != nullptr;
    if (loaded)
    {
        EXPECT_STREQ(header.name, entry);
        EXPECT_STREQ(header.material0, "AlphaParticleStandard") << entry;
    }
    loader->ReleaseChunk(0);
    delete loader;
    return loaded;
}

TEST(ParticleShippedEffects, EveryShippedEffectLoadsAndADamagedCopyIsRefusedNamingItsFile)
{
    ParticleResourceType* type = ParticleResourceType::Acquire();
    ASSERT_NE(type, nullptr);
    type->SetRefusalHook(&CountShippedEffectRefusal);
    uint32_t files = 0;
    for (const auto& item : std::filesystem::directory_iterator(KESTRO_TEST_PARK_PARTICLES))
    {
        if (item.path().extension() != ".json")
            continue;
        ++files;
        SCOPED_TRACE(item.path().filename().string());
        ParticleEffectDesc desc;
        std::string error;
        ASSERT_TRUE(ParticleEffectJson::Parse(ReadShippedEffect(item.path()), desc, error)) << error;
        // Each is named after its file and draws from the park's sprite sheet.
        EXPECT_EQ(desc.name, item.path().stem().string());
        EXPECT_EQ(desc.texture, "ParticleSprites");
        ASSERT_FALSE(desc.emitters.empty());
        const ParticleEffectImage image = ParticleContentWriter::Write(desc);
        // Cleared once per file and not between the two loads, so the count must read 0 after the
        // intact copy and 1 after the damaged one.
        g_shippedEffectRefusals = 0;
        EXPECT_TRUE(LoadThroughTheType(type, image, desc.name.c_str(), false));
        EXPECT_EQ(g_shippedEffectRefusals, 0u);

        // Capturing starts after the intact load, so the single line expected below belongs to the
        // damaged copy.
        CapturedLogLines lines(" refused: ");
        EXPECT_FALSE(LoadThroughTheType(type, image, desc.name.c_str(), true));
        EXPECT_EQ(g_shippedEffectRefusals, 1u);
        ASSERT_EQ(lines.Lines().size(), 1u);
        // The loader is given the bare entry name and the line adds the extension: an effect
        // called spark must read "particle effect spark.ParticleEffect refused: " followed by the
        // reason.
        EXPECT_NE(lines.Lines()[0].find("particle effect " + desc.name + ".ParticleEffect refused: "), std::string::npos)
            << lines.Lines()[0];
    }
    // Without this count an empty directory would pass, as the loop body would never run. It has
    // to change whenever an effect is added or removed.
    EXPECT_EQ(files, 6u);
    // The hook is taken off before the type is released, so no later test reaches this counter.
    type->SetRefusalHook(nullptr);
    ParticleResourceType::Release();
}

TEST(ParticleShippedEffects, AFaultyDescriptionNamesTheMemberAtFault)
{
    struct Case
    {
        const char* json;
        // A fragment looked up anywhere in the error, so the parser may add text around it.
        const char* where;
    };
    // Paths count from zero: 256 is the fourth colour value, hence colour[3]. The rate 1e300 fits
    // a double but exceeds the largest float, about 3.4e38, and the polygon has one vertex while
    // its triangle names index 1.
    const Case cases[] = {
        {R"({"types": []})", "name"},
        {R"({"name": "a", "colour": 1})", "unknown key \"colour\""},
        {R"({"name": "a", "types": [{}], "emitters": [{"streams": [{"type": 1}]}]})", "emitters[0].streams[0].type: no particle type 1"},
        {R"({"name": "a", "types": [{"keys": [{"colour": [1, 2, 3]}]}]})", "types[0].keys[0].colour: an array of 4"},
        {R"({"name": "a", "types": [{"keys": [{"colour": [1, 2, 3, 256]}]}]})", "types[0].keys[0].colour[3]: an unsigned integer up to 255"},
        {R"({"name": "a", "emitters": [{"keys": [{"rate": 1e300}]}]})", "emitters[0].keys[0].rate: a finite 32-bit number"},
        {R"({"name": "a", "emitters": [{"polygon": {"vertices": [[0, 0]], "triangles": [[0, 0, 1]]}}]})",
         "emitters[0].polygon: an index names no vertex"},
        {R"({"name": "a", "emitters": [{"shape": -1}]})", "emitters[0].shape: an unsigned integer"},
        {R"({"name": "a",)", "not JSON"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.json);
        ParticleEffectDesc desc;
        std::string error;
        EXPECT_FALSE(ParticleEffectJson::Parse(c.json, desc, error));
        EXPECT_NE(error.find(c.where), std::string::npos) << error;
    }
    // Omitted members take the stored defaults the loader accepts.
    ParticleEffectDesc desc;
    std::string error;
    // Stream type 0 is valid because one empty type is listed; with the same single type, index 1
    // is refused in the table above.
    ASSERT_TRUE(ParticleEffectJson::Parse(R"({"name": "a", "types": [{}], "emitters": [{"streams": [{"type": 0}]}]})", desc, error))
        << error;
    LoadedParticleEffect loaded;
    // This goes straight to the fix-up without the resource type, so a failure here gives its
    // reason in loaded.error.
    LoadParticleImage(loaded, ParticleContentWriter::Write(desc));
    EXPECT_TRUE(loaded.ok) << loaded.error.CStr();
    EXPECT_EQ(loaded->types[0].enabled, 1);
    EXPECT_EQ(loaded->emitters[0].emits, 1);
}
} // namespace
