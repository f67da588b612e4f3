// The layouts of the engine's resource types read in place through pointers: well-formed data of
// each links, and an archive whose data would send a reader outside the archive's own bytes (a
// slot of file bytes, a count past its array, a struct or prefab node that contains itself, a
// prefab image that claims to be the prefab manager's own) is refused as a whole.
#include "../core/resource/archive/ArchiveTestSupport.h"
#include "ResourceLayoutArchives.h"
#include "application/EngineResourceTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
class EngineResourceLayouts : public ArchiveTest
{
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        EngineResourceTypes::RegisterTableA();
        EngineResourceTypes::RegisterTableB();
    }
    void TearDown() override
    {
        EngineResourceTypes::UnregisterTableB();
        EngineResourceTypes::UnregisterTableA();
        ArchiveTest::TearDown();
    }
    // Loads the archive; the data of its one entry when it loaded, else null.
    const void* LoadData(const std::string& name, const ArchiveWriter::ArchiveDesc& desc, bool& loaded)
    {
        Write(name, desc);
        ResourceArchiveHandle* h = Load(name);
        loaded = h && ArchiveLoadState(h) == 2;
        const void* data = loaded ? Archive(h)->Entry(0)->Data() : nullptr;
        Unload(h);
        return data;
    }
};

// The last pointer slot of the description holds file bytes that look like an address instead.
ArchiveWriter::ArchiveDesc WithFileAddress(ArchiveWriter::ArchiveDesc desc)
{
    ArchiveWriter::PartDesc& part = desc.parts[0];
    const ArchiveWriter::PointerFixupDesc slot = part.pointerFixups.back();
    part.pointerFixups.pop_back();
    const uint64_t raw = 0x00007F0000001000ull;
    std::memcpy(part.blocks[slot.slotBlock].bytes.data() + slot.slotOffset, &raw, 8);
    return desc;
}
} // namespace

TEST_F(EngineResourceLayouts, WellFormedDataLinksAndASlotOfFileBytesRefusesItsArchive)
{
    int n = 0;
    for (const ArchiveWriter::ArchiveDesc& desc : ResourceLayoutArchives::All())
    {
        const std::string& type = desc.types[0].name;
        bool loaded = false;
        EXPECT_NE(LoadData("good" + std::to_string(n), desc, loaded), nullptr) << type;
        EXPECT_TRUE(loaded) << type;
        LoadData("bad" + std::to_string(n), WithFileAddress(desc), loaded);
        EXPECT_FALSE(loaded) << type;
        ++n;
    }
}

TEST_F(EngineResourceLayouts, ACountPastItsArrayOrARecordThatContainsItselfRefusesItsArchive)
{
    using ResourceLayoutArchives::Blocks;
    // Three groups counted, two held.
    ArchiveWriter::ArchiveDesc streams = ResourceLayoutArchives::StreamManagerSpec();
    std::memset(streams.parts[0].blocks[0].bytes.data() + 8, 3, 1);

    // A SpecDef whose one struct field is of the SpecDef itself.
    Blocks spec;
    const uint32_t record = spec.Add(64);
    spec.Put(record, 0, uint16_t(1));
    const uint32_t kinds = spec.Add(4);
    spec.Put(kinds, 0, int32_t(14));
    spec.Point(record, 8, kinds);
    spec.PointTexts(record, 16, {"Inner"});
    const uint32_t fields = spec.Add(8);
    const uint32_t structData = spec.Add(8);
    spec.Point(structData, 0, record);
    spec.Point(fields, 0, structData);
    spec.Point(record, 24, fields);

    // A prefab whose one child is the prefab.
    Blocks prefab;
    const uint32_t node = prefab.Add(80);
    prefab.Put(node, 0, uint8_t(1));
    prefab.Put(node, 3, uint8_t(0xFF));
    prefab.Put(node, 6, uint16_t(1));
    prefab.PointTexts(node, 48, {"Self"});
    const uint32_t children = prefab.Add(8);
    prefab.Point(children, 0, node);
    prefab.Point(node, 56, children);

    // A prefab image of nothing whose origin byte says it was compiled at run time: the prefab
    // manager would free it, inside the archive's block, when its last use went.
    Blocks ownImage;
    const uint32_t own = ownImage.Add(80);
    ownImage.Put(own, 3, uint8_t(0xFF));

    // A prefab whose one component comes with an id, as if a world had resolved it: a damaged
    // archive's id would index the world's components (1,660,000,000 asked for a table of that
    // size). The same image with the id unresolved (-1) loads.
    auto withComponentId = [](int32_t id) {
        Blocks b;
        const uint32_t node = b.Add(80);
        b.Put(node, 0, uint8_t(1));
        b.Put(node, 3, uint8_t(0xFF));
        b.Put(node, 4, uint16_t(1));
        b.PointTexts(node, 8, {"Mover"});
        const uint32_t ids = b.Add(8);
        b.Put(ids, 0, id);
        b.Point(node, 16, ids);
        b.Point(node, 24, b.Add(8));
        return b.Archive({"Kestro", "Prefab", "prefab", 9});
    };
    bool unresolvedLoaded = false;
    EXPECT_NE(LoadData("unresolved", withComponentId(-1), unresolvedLoaded), nullptr);
    EXPECT_TRUE(unresolvedLoaded);

    const ArchiveWriter::ArchiveDesc cases[] = {
        streams,
        spec.Archive({"Kestro", "SpecDef", "specdef", 5}),
        prefab.Archive({"Kestro", "Prefab", "prefab", 9}),
        ownImage.Archive({"Kestro", "Prefab", "prefab", 9}),
        withComponentId(1660000000),
    };
    int n = 0;
    for (const ArchiveWriter::ArchiveDesc& desc : cases)
    {
        bool loaded = true;
        LoadData("refused" + std::to_string(n++), desc, loaded);
        EXPECT_FALSE(loaded) << desc.types[0].name;
    }
}
