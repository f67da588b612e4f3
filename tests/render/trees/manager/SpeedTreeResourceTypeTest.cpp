// Tree resources in archives: a sound tree loads and resolves; a damaged one refuses its archive
// with one line naming the archive and the tree.
#include "render/trees/manager/SpeedTreeResourceType.h"

#include "../../../core/resource/archive/ArchiveTestSupport.h"
#include "render/trees/kit/TreeKitFormat.h"
#include "tools/kestro_archive/TreeContentWriter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Packs one generated tree into an archive, loads it through the archive system and checks the
// resulting state and log. Damage is applied to the tree's bytes after they are written and before
// they are packed, so the archive around them is well formed and the refusal comes from the tree.
// The tree resource type is created after the base set-up and destroyed after the base tear-down,
// so it outlasts whatever the base still releases.
class SpeedTreeArchives : public ArchiveTest
{
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        SpeedTreeResourceType::Create();
    }
    void TearDown() override
    {
        ArchiveTest::TearDown();
        SpeedTreeResourceType::Destroy();
    }
    // An archive of one tree "Oak" whose resource bytes `damage` may change.
    ResourceArchiveHandle* LoadTree(const std::string& name, void (*damage)(std::vector<uint8_t>&))
    {
        TreeKit::Species species;
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(TreeContentWriter::WriteTree(species, "Oak", bytes));
        if (damage)
            damage(bytes);
        ArchiveWriter::ArchiveDesc desc;
        ArchiveWriter::PartDesc main;
        main.name = "main";
        TreeContentWriter::AddTree(desc, main, "Oak", bytes);
        desc.parts.push_back(std::move(main));
        Write(name, desc);
        return Load(name);
    }
};
} // namespace

TEST_F(SpeedTreeArchives, ASoundTreeLoadsAndADamagedOneRefusesItsArchiveNamingIt)
{
    {
        ResourceArchiveHandle* h = LoadTree("sound", nullptr);
        ASSERT_NE(h, nullptr);
        // State 2 stands for a loaded archive here and -1 for a refused one.
        EXPECT_EQ(ArchiveLoadState(h), 2);
        const ResourceReference oak(fStringA("Oak:srt"), h);
        EXPECT_NE(oak.Data(), nullptr);
        Unload(h);
    }
    struct Damage
    {
        const char* what;
        void (*damage)(std::vector<uint8_t>&);
    };
    // The kit file starts at byte 24 of the resource, after a prefix that holds the file's 64-bit
    // size at byte 8. The resource's whole size is therefore 24 too many for that field. The last
    // byte belongs to the tree's name, so overwriting it removes the terminator.
    const Damage cases[] = {
        {"kit file magic", [](std::vector<uint8_t>& b) { b[24] ^= 0xFF; }},
        {"vertex count", [](std::vector<uint8_t>& b) {
             const uint32_t huge = 0x7FFFFFFF;
             std::memcpy(b.data() + 24 + offsetof(TreeKit::Header, vertexCount), &huge, 4);
         }},
        {"file count past the data", [](std::vector<uint8_t>& b) {
             const uint64_t count = b.size();
             std::memcpy(b.data() + 8, &count, 8);
         }},
        {"name without its end", [](std::vector<uint8_t>& b) { b.back() = 'x'; }},
    };
    int n = 0;
    for (const Damage& c : cases)
    {
        // A fresh name for each case ties the log line to its own archive.
        const std::string name = "damaged" + std::to_string(n++);
        ArchiveLogLines lines;
        ResourceArchiveHandle* h = LoadTree(name, c.damage);
        // Even a refused archive gives a handle, so the state is what tells the outcome and the
        // handle still has to be unloaded.
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(ArchiveLoadState(h), -1) << c.what;
        const std::vector<std::string> logged = lines.Take();
        const auto named = std::count_if(logged.begin(), logged.end(), [&](const std::string& line) {
            return line.find(name) != std::string::npos && line.find("Oak") != std::string::npos;
        });
        // Exactly one line may name both the archive and the tree; a repeated report fails as
        // surely as a silent one.
        EXPECT_EQ(named, 1) << c.what;
        Unload(h);
    }
}
