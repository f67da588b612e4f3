// The model-set loader over sets from our writer: the stages in order, buffers patching only
// their primitives and draws, release backwards, an injected lock failure, and damaged data
// (names, name indices, ranges, draw indices, short data) refused before anything is written.
#include "Src/Game/Terrain/Render/ModelSetResource.h"
#include "kestro/src/core/resource/archive/ResourceContentReader.h"
#include "kestro/src/core/resource/archive/ResourceEntryLink.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "tests/support/MemoryContentReader.h"
#include "tools/kestro_archive/ModelSetWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace Game::Terrain;
using namespace Game::Terrain::ModelSetLayout;

// Loads model sets built in memory through ModelSetLoader and checks the records it leaves behind
// by reading raw fields at layout offsets. A description goes through WriteModelSet to an image,
// Header copies the image's header into the fixture, and Stage pushes one block of bytes through
// the loader. Stage 0 takes the names, stage 1 the model records, and stage 2 + b takes buffer b.
// Stage 1 fills the header's pointers, so the record helpers work only between its load and its
// release. The symbol table and the loaded-model count are global, so tests set up the first
// afresh and compare the second with a baseline.
template <typename T>
T At(const uint8_t* p, uint32_t offset)
{
    T v;
    std::memcpy(&v, p + offset, sizeof(T));
    return v;
}
// The layout stores run-time pointers as 64-bit addresses, so a zero field comes back as null and
// the tests can compare it with nullptr directly.
uint8_t* PtrAt(const uint8_t* p, uint32_t offset) { return reinterpret_cast<uint8_t*>(At<uint64_t>(p, offset)); }

// Counts the notices without looking at which block was released, so a test can compare the total
// with the number of models that have a runtime block.
struct CountingListener final : ModelRuntimeListener
{
    void OnModelRuntimeReleased(const void*) override { ++told; }
    int told = 0;
};

class ModelSetLoad : public ::testing::Test
{
protected:
    // The symbol table must exist before stage 1 turns names into symbols; a new one for each test
    // keeps references left by one test out of the next test's lookups.
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        ModelSets::AddRuntimeListener(&listener);
    }
    // Undoes SetUp in reverse. The listener is a fixture member registered by address, so it has
    // to leave the global list before the fixture is destroyed.
    void TearDown() override
    {
        ModelSets::RemoveRuntimeListener(&listener);
        SymbolTable::ReleaseGlobal();
    }
    // The resident header as an archive links it: 16-aligned, run-time span zeroed.
    void Header(const ModelSetImage& image)
    {
        std::memset(header, 0, sizeof(header));
        // Only kHeaderBytes come from the image; the rest of the array keeps the zeros set above,
        // so it must be at least that large.
        std::memcpy(header, image.header.data(), kHeaderBytes);
    }
    // Runs one stage in the loader's order: prepare, read, finalise. False means that prepare or
    // read refused and that finalise was not called. True does not vouch for the data: damaged
    // stage 1 bytes also pass through here, and only Stage1Sound tells them apart.
    bool Stage(ModelSetLoader& loader, uint32_t stage, const std::vector<uint8_t>& bytes, ResourceNamedLink* links = nullptr,
               uint64_t count = 0)
    {
        if (!loader.PrepareChunk(uint32_t(bytes.size()), stage))
            return false;
        MemoryContentReader reader(bytes);
        if (!loader.ReadChunk(reader, uint32_t(bytes.size()), stage))
            return false;
        loader.FinaliseChunkWithLinks(stage, links, count);
        return true;
    }
    // The record helpers follow the pointers now in the header and step by the record size,
    // without checking the index or a null base. Call them only while stage 1 is loaded, with
    // indices the description has.
    uint8_t* Model(uint32_t m) const { return PtrAt(header, kModels) + uint64_t(m) * kModelRecordBytes; }
    uint8_t* Prim(uint32_t m, uint32_t p) const { return PtrAt(Model(m), kModelPrimitives) + uint64_t(p) * kPrimitiveBytes; }
    // Takes two hops, from the model to its draw array and from the draw to the buffer record it
    // points at; the result is null until that buffer's stage is loaded.
    uint8_t* DrawBuffer(uint32_t m, uint32_t d) const { return PtrAt(PtrAt(Model(m), kModelDraws) + uint64_t(d) * kDrawBytes, kDrawBuffer); }
    uint8_t* BufferRecord(uint32_t b) const { return PtrAt(header, kBuffers) + uint64_t(b) * kBufferRecordBytes; }

    alignas(16) uint8_t header[64];
    ModelSetMemoryBuffers buffers;
    CountingListener listener;
};
} // namespace

TEST_F(ModelSetLoad, LoadsByStagesPatchesEachBuffersPrimitivesAndReleasesBackwards)
{
    const ModelSetDescription d = SampleModelSet({"Cart", "Seat", "Flag"});
    ModelSetImage image;
    ASSERT_TRUE(WriteModelSet(d, image));
    Header(image);
    // The count covers the whole process, so the test checks differences from this value rather
    // than absolute numbers.
    const uint64_t modelsBefore = ModelSets::LoadedModelCount();
    ModelSetLoader loader(header, &buffers);
    EXPECT_EQ(loader.DirectoryPass(), 1u);
    ASSERT_TRUE(Stage(loader, 0, image.names));
    // The list holds two of the three models' handles: only those two are written.
    ResourceEntryLink links[2] = {};
    ResourceNamedLink named[2] = {{"Cart", &links[0]}, {"Seat", &links[1]}};
    ASSERT_TRUE(Stage(loader, 1, image.stage1, named, 2));
    ASSERT_TRUE(loader.Stage1Sound());
    EXPECT_EQ(ModelSets::LoadedModelCount(), modelsBefore + 3);
    EXPECT_TRUE(ModelSets::IsStreamedSet(header));
    for (uint32_t m = 0; m < 2; ++m)
    {
        // A link receives the address of the model record itself, matched by name: "Cart" is model
        // 0 and "Seat" is model 1.
        EXPECT_EQ(links[m].data, uint64_t(reinterpret_cast<uintptr_t>(Model(m))));
        EXPECT_EQ(links[m].word & ResourceEntryLink::kActive, ResourceEntryLink::kActive);
    }
    SymbolTable* symbols = SymbolTable::Global();
    for (uint32_t m = 0; m < 3; ++m)
    {
        const uint8_t* mr = Model(m);
        EXPECT_EQ(PtrAt(mr, kModelHeader), header);
        const uint8_t* names = PtrAt(mr, kModelNames);
        ASSERT_NE(names, nullptr);
        // Names are stored as 16-bit symbol ids, hence the offset k * 2. Resolving them to text
        // proves that the description's name indices were replaced by ids of the global table.
        for (uint32_t k = 0; k < 2; ++k)
            EXPECT_STREQ(symbols->Text(At<uint16_t>(names, k * 2)), d.names[d.models[m].names[k]].c_str());
        EXPECT_EQ(PtrAt(mr, kModelNameBytes) != nullptr, d.models[m].nameBytes);
        EXPECT_EQ(uintptr_t(PtrAt(mr, kModelPrimitives)) % 8, 0u);
        EXPECT_EQ(uintptr_t(PtrAt(mr, kModelRuntime)) % 16, 0u);
        EXPECT_EQ(PtrAt(mr, kModelPhysics) != nullptr, d.models[m].physicsBytes != 0);
        const uint8_t* lod = PtrAt(mr, kModelLOD);
        ASSERT_NE(lod, nullptr);
        const uint8_t* records = PtrAt(lod, kLODRecords);
        // The records start at the first 16-aligned address at or after lod + 71. With lod at
        // 0x1000 that is 0x1047 rounded up to 0x1050; with lod at 0x1008 it is 0x104F, again
        // rounded up to 0x1050.
        EXPECT_EQ(uintptr_t(records), (uintptr_t(lod) + 71 + 15) & ~uintptr_t(15));
        EXPECT_EQ(At<uint64_t>(records, kLodL), 4u);
        const uint8_t* sub = PtrAt(records, kLodSub);
        ASSERT_NE(sub, nullptr);
        // The same rounding with 63 bytes: sub at 0x1000 gives 0x1040, and sub at 0x1008 gives
        // 0x1047, rounded up to 0x1050.
        EXPECT_EQ(uintptr_t(PtrAt(sub, kSubEntries80)), (uintptr_t(sub) + 63 + 15) & ~uintptr_t(15));
        EXPECT_EQ(uintptr_t(PtrAt(records, kLodLData)) % 16, 0u);
        EXPECT_EQ(PtrAt(records + kLODRecordBytes, kLodSub), nullptr);
        for (uint32_t p = 0; p < 3; ++p)
            EXPECT_EQ(PtrAt(Prim(m, p), kPrimBuffer), nullptr);
    }

    // Buffer 0: the two primitives that share it and the draws their index-map ranges name.
    ASSERT_TRUE(Stage(loader, 2, image.buffers[0]));
    EXPECT_EQ(buffers.LockedCount(), 0);
    uint8_t* b0 = BufferRecord(0);
    EXPECT_NE(At<uint16_t>(b0, kBufFlags) & kBufFlagLoaded, 0);
    auto* vertex0 = reinterpret_cast<ModelSetGpuBuffer*>(PtrAt(b0, kBufVertex));
    ASSERT_NE(vertex0, nullptr);
    EXPECT_TRUE(vertex0->Ready());
    EXPECT_EQ(std::memcmp(PtrAt(b0, kBufSystem), d.buffers[0].system.data(), d.buffers[0].system.size()), 0);
    for (uint32_t m = 0; m < 3; ++m)
    {
        // Primitives 0 and 1 use buffer 0 and primitive 2 uses buffer 1; through the index map
        // these reach draws 0 and 1, and draws 2 and 3. The null checks show that loading one
        // buffer leaves the other's users untouched.
        EXPECT_EQ(PtrAt(Prim(m, 0), kPrimBuffer), b0);
        EXPECT_EQ(PtrAt(Prim(m, 1), kPrimBuffer), b0);
        EXPECT_EQ(PtrAt(Prim(m, 2), kPrimBuffer), nullptr);
        EXPECT_EQ(DrawBuffer(m, 0), b0);
        EXPECT_EQ(DrawBuffer(m, 1), b0);
        EXPECT_EQ(DrawBuffer(m, 2), nullptr);
    }
    ASSERT_TRUE(Stage(loader, 3, image.buffers[1]));
    uint8_t* b1 = BufferRecord(1);
    for (uint32_t m = 0; m < 3; ++m)
    {
        EXPECT_EQ(PtrAt(Prim(m, 2), kPrimBuffer), b1);
        EXPECT_EQ(DrawBuffer(m, 2), b1);
        EXPECT_EQ(DrawBuffer(m, 3), b1);
    }
    // Two buffers are loaded, each with one vertex and one index buffer: 2 * 2 = 4.
    EXPECT_EQ(buffers.LiveCount(), 4);

    // Backwards: buffer 1 leaves buffer 0's primitives alone.
    loader.ReleaseChunk(3);
    // The buffer records belong to stage 1, so b1 can still be read after its own stage is
    // released, but not after ReleaseChunk(1).
    EXPECT_EQ(At<uint16_t>(b1, kBufFlags) & kBufFlagLoaded, 0);
    for (uint32_t m = 0; m < 3; ++m)
    {
        EXPECT_EQ(PtrAt(Prim(m, 2), kPrimBuffer), nullptr);
        EXPECT_EQ(DrawBuffer(m, 3), nullptr);
        EXPECT_EQ(PtrAt(Prim(m, 0), kPrimBuffer), b0);
    }
    loader.ReleaseChunk(2);
    EXPECT_EQ(buffers.LiveCount(), 0);
    // The name is still found after both buffers are gone, so its absence further down is the work
    // of stage 1's release alone.
    EXPECT_NE(symbols->Find("Trim", symbols->Hash("Trim")), 0);
    loader.ReleaseChunk(1);
    EXPECT_EQ(listener.told, 3);  // every model has a runtime block
    EXPECT_EQ(symbols->Find("Trim", symbols->Hash("Trim")), 0);  // the set held the names' only references
    EXPECT_FALSE(ModelSets::IsStreamedSet(header));
    EXPECT_EQ(PtrAt(header, kStage1), nullptr);
    EXPECT_EQ(PtrAt(header, kModels), nullptr);
    EXPECT_EQ(ModelSets::LoadedModelCount(), modelsBefore);
    loader.ReleaseChunk(0);
}

TEST_F(ModelSetLoad, ASetWithoutBuffersHasNoBufferRecordsAndIsNotStreamed)
{
    ModelSetDescription d = SampleModelSet({"Solo"});
    d.buffers.clear();
    // Primitives and index map go along with the buffers: a primitive naming a buffer the set
    // lacks would make stage 1 unsound.
    d.models[0].primitives.clear();
    d.models[0].indexMap.clear();
    ModelSetImage image;
    ASSERT_TRUE(WriteModelSet(d, image));
    Header(image);
    ModelSetLoader loader(header, &buffers);
    ASSERT_TRUE(Stage(loader, 0, image.names));
    ASSERT_TRUE(Stage(loader, 1, image.stage1));
    ASSERT_TRUE(loader.Stage1Sound());
    EXPECT_EQ(PtrAt(header, kBuffers), nullptr);
    EXPECT_NE(PtrAt(header, kModels), nullptr);
    EXPECT_FALSE(ModelSets::IsStreamedSet(header));
    EXPECT_FALSE(loader.PrepareChunk(0, 2));  // no buffer 0
    loader.ReleaseChunk(1);
    loader.ReleaseChunk(0);
}

TEST_F(ModelSetLoad, AFailedLockFreesTheStageAndTheLoadStops)
{
    const ModelSetDescription d = SampleModelSet({"Cart"});
    ModelSetImage image;
    ASSERT_TRUE(WriteModelSet(d, image));
    Header(image);
    ModelSetLoader loader(header, &buffers);
    ASSERT_TRUE(Stage(loader, 0, image.names));
    ASSERT_TRUE(Stage(loader, 1, image.stage1));
    // Pass 1 makes the first lock of the stage fail by injection; pass 2 makes the second fail by
    // holding the index buffer's lock. Both use the same loader, so pass 2 also shows that the
    // stage can be prepared again after a failure.
    for (uint32_t failing : {1u, 2u})
    {
        buffers.FailNextLocks(failing == 1 ? 1 : 0);
        if (failing == 2)
        {
            // The vertex lock succeeds, the index lock fails: the vertex buffer is unlocked too.
            ASSERT_TRUE(loader.PrepareChunk(0, 2));
            // No injected failure may remain, or the test's own lock on the index buffer would be
            // the one to fail.
            buffers.FailNextLocks(0);
            // PrepareChunk has already created the buffers and ReadChunk locks them, so the index
            // lock can be taken in between. The failed read clears the record's pointer, after
            // which this one must not be used.
            auto* index = reinterpret_cast<ModelSetGpuBuffer*>(PtrAt(BufferRecord(0), kBufIndex));
            ASSERT_NE(index->Lock(), nullptr);  // held elsewhere: the loader's lock fails
            MemoryContentReader reader(image.buffers[0]);
            EXPECT_FALSE(loader.ReadChunk(reader, uint32_t(image.buffers[0].size()), 2));
            EXPECT_EQ(PtrAt(BufferRecord(0), kBufIndex), nullptr);
            continue;
        }
        EXPECT_FALSE(Stage(loader, 2, image.buffers[0]));
        EXPECT_EQ(buffers.LockedCount(), 0);
        EXPECT_EQ(buffers.LiveCount(), 0);
        EXPECT_EQ(PtrAt(BufferRecord(0), kBufSystem), nullptr);
        EXPECT_EQ(PtrAt(Prim(0, 0), kPrimBuffer), nullptr);
    }
    // Pass 2 leaves the loop body early, so this is where its buffers are checked to be freed.
    EXPECT_EQ(buffers.LiveCount(), 0);
    loader.ReleaseChunk(1);
    loader.ReleaseChunk(0);
}

TEST_F(ModelSetLoad, DamagedNamesOrStage1DataAreRefusedBeforeAnythingIsWritten)
{
    const ModelSetDescription good = SampleModelSet({"Cart", "Seat"});
    ModelSetImage goodImage;
    ASSERT_TRUE(WriteModelSet(good, goodImage));
    // Size of the undamaged stage 1 block, to which the LOD case is cut back so that its count of
    // 100000 reaches past the end.
    const size_t goodSize = goodImage.stage1.size();
    using Desc = std::function<void(ModelSetDescription&)>;
    using Bytes = std::function<void(ModelSetImage&)>;
    // Each case carries one kind of damage, and a null function is skipped. Several use the first
    // value out of range: the models have four draws and five index-map entries and the set has
    // two buffers, so draw index 4, range end 6 and buffer 2 all fall just outside.
    struct Case
    {
        const char* what;
        Desc desc;    // damage written by the writer
        Bytes bytes;  // damage to the written bytes
    } cases[] = {
        {"a name index past the names", [](ModelSetDescription& d) { d.models[1].names[1] = 4; }, nullptr},
        {"an index-map range past its entries", [](ModelSetDescription& d) { d.models[0].primitives[2].end = 6; }, nullptr},
        {"a range whose first is past its end", [](ModelSetDescription& d) { d.models[0].primitives[1] = {0, 3, 2}; }, nullptr},
        {"a draw index past the draws", [](ModelSetDescription& d) { d.models[1].indexMap[4] = 4; }, nullptr},
        {"a primitive on a buffer the set lacks", [](ModelSetDescription& d) { d.models[0].primitives[0].buffer = 2; }, nullptr},
        // Written with room for its arrays, then cut back to the sound set's size.
        {"an LOD count past the data", [](ModelSetDescription& d) { d.models[1].lods[1].h = 100000; },
         [goodSize](ModelSetImage& i) { i.stage1.resize(goodSize); }},
        {"data cut short", nullptr, [](ModelSetImage& i) { i.stage1.resize(i.stage1.size() - 40); }},
        {"records past the data", nullptr, [](ModelSetImage& i) { i.stage1.resize(200); }},
        {"a name without its terminator", nullptr, [](ModelSetImage& i) { i.names.pop_back(); }},
        {"a names block shorter than its hashes", nullptr, [](ModelSetImage& i) { i.names.resize(10); }},
    };
    for (const Case& c : cases)
    {
        ModelSetDescription d = good;
        if (c.desc)
            c.desc(d);
        ModelSetImage image;
        // The writer has to accept the damaged description as it is, otherwise the loader would
        // never see the bad data.
        ASSERT_TRUE(WriteModelSet(d, image)) << c.what;
        if (c.bytes)
            c.bytes(image);
        Header(image);
        ResourceEntryLink links[2] = {};
        ResourceNamedLink named[2] = {{"Cart", &links[0]}, {"Seat", &links[1]}};
        ModelSetLoader loader(header, &buffers);
        // Damaged names pass stage 0 as well; the verdict on them comes with stage 1, which is why
        // one check of Stage1Sound serves all the cases.
        ASSERT_TRUE(Stage(loader, 0, image.names)) << c.what;
        ASSERT_TRUE(Stage(loader, 1, image.stage1, named, 2)) << c.what;
        EXPECT_FALSE(loader.Stage1Sound()) << c.what;
        // Null header pointers and an untouched link show that the checks ran before the first
        // write, leaving no half-patched set for others to find.
        EXPECT_EQ(PtrAt(header, kStage1), nullptr) << c.what;
        EXPECT_EQ(PtrAt(header, kModels), nullptr) << c.what;
        EXPECT_EQ(links[0].data, 0u) << c.what;
        EXPECT_FALSE(loader.PrepareChunk(0, 2)) << c.what;  // the load stops at its first buffer
        // A refused set is released through the same calls, in the same backward order, as a
        // loaded one; the next case then starts from a fresh header.
        loader.ReleaseChunk(1);
        loader.ReleaseChunk(0);
    }
    EXPECT_EQ(buffers.LiveCount(), 0);
}
