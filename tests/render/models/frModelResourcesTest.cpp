// The model-set loader over sets from our writer on the recording device: stages in order, the
// fix-up the renderers read (links, names, layouts, buffers), triangle counts and memory reports
// equal to the description, release by a fresh loader as the archive does it; damaged indices,
// counts and sizes refused before anything is written, with what the stage made freed.
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dInputLayout.h"
#include "render/models/frModelResources.h"
#include "tests/render/device/DeviceTestSupport.h"
#include "tests/render/models/ModelSetTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace frModelLayout;
namespace W = Model2SetWriter;

namespace
{
// Triangles of a level as the description gives them.
uint32_t DescribedTriangles(const W::Model& m, uint32_t level)
{
    // All ranges in a level are half-open, so a level whose first equals its end adds nothing. A
    // mesh reference is a pair: first is the material's index and second the mesh's, which is why
    // only second is used to look up the mesh.
    const W::Level& l = m.levels[level];
    uint32_t n = 0;
    for (uint32_t k = l.firstMeshRef; k < l.endMeshRef; ++k)
    {
        const W::Mesh& mesh = m.meshes[m.meshRefs[k].second];
        // Flag 0x40 marks a triangle strip. A strip of 4 indices gives 4 - 2 = 2 triangles, while
        // a list of 6 gives 6 / 3 = 2. The subtraction is unsigned, so a strip needs at least two
        // indices here.
        n += (mesh.flags & 0x40) ? mesh.indexCount - 2 : mesh.indexCount / 3;
    }
    // Secondaries have no reference table: the level's range indexes them directly, and their
    // indices count as plain lists whatever the level's meshes use.
    for (uint32_t k = l.firstSecondary; k < l.endSecondary; ++k)
        n += m.secondaries[k].indexCount / 3;
    return n;
}

// Base of the tests below. It keeps the global symbol table, a recording device and the registered
// resource types alive around each test, while ModelSetStages supplies the record, links, image
// and stage helpers the tests work on.
class ModelSetLoading : public ::testing::Test, protected ModelSetStages
{
protected:
    // The order matters: the symbol table comes first because loading turns material names into
    // its handles, and the types are registered last because they take the device. TearDown undoes
    // the three steps in reverse.
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        scope = new RecordingDeviceScope();
        // A fatal failure returns from SetUp before registration can use a null device, and gtest
        // then skips the test body.
        ASSERT_NE(scope->device, nullptr);
        RegisterModelResourceTypes(scope->device);
    }
    void TearDown() override
    {
        UnregisterModelResourceTypes();
        delete scope;
        SymbolTable::ReleaseGlobal();
    }

    // Both accessors follow pointer slots that the record stages fill, so they are usable only
    // between a successful LoadRecords and Unload. The index is widened before the multiplication
    // so that the byte offset is computed in 64 bits.
    uint8_t* BufferSetRecord(uint32_t b) const { return Pointer(record, kSetBufferSets) + uint64_t(b) * kBufferSetBytes; }
    uint8_t* Mesh(uint32_t m, uint32_t k) const { return Pointer(Model(m), kModelMeshes) + uint64_t(k) * kMeshBytes; }

    // Owned by the fixture: made anew in SetUp and deleted in TearDown, before the symbol table
    // goes.
    RecordingDeviceScope* scope = nullptr;
};
} // namespace

TEST_F(ModelSetLoading, ASetFromTheWriterLoadsStageByStageAndUnloadsClean)
{
    const W::Description d = W::SampleDescription();
    Take(d);
    // The model and buffer counts are read before loading, so the checks compare differences and
    // don't depend on what already existed.
    const uint32_t buffersBefore = scope->device->BufferCount();
    const uint64_t modelsBefore = LoadedModel2Count();
    // The flag tells the loader which kind of record it works on: false for a model set, true for
    // a stream as in the next test.
    frModelSetLoader loader(record, false);
    ASSERT_TRUE(LoadRecords(loader));
    EXPECT_EQ(LoadedModel2Count(), modelsBefore + 3);
    // Each model's link holds its record, active.
    for (uint32_t m = 0; m < 3; ++m)
    {
        EXPECT_EQ(links[m].data, uint64_t(uintptr_t(Model(m))));
        EXPECT_TRUE(links[m].word & ResourceEntryLink::kActive);
        // The links run both ways: the entry's data leads to the model, and the model leads back
        // to its set's record and to its own entry.
        EXPECT_EQ(Pointer(Model(m), kModelSet), record);
        EXPECT_EQ(Pointer(Model(m), kModelLink), reinterpret_cast<uint8_t*>(&links[m]));
        EXPECT_EQ(Read<float>(Model(m), kModelRadius), d.models[m].radius);
    }
    // Material names became handles of their text.
    const uint8_t* materials = Pointer(Model(0), kModelMaterials);
    // Each material takes 4 bytes with its 16-bit name handle at the front, so the second name is
    // at offset 4 and the two materials end at offset 8, where the extra bytes must begin.
    EXPECT_STREQ(SymbolTable::Global()->Text(Read<uint16_t>(materials, 0)), "Wood");
    EXPECT_STREQ(SymbolTable::Global()->Text(Read<uint16_t>(materials, 4)), "Metal");
    // Five extra bytes after the table, then the level table at the next 4-aligned position.
    const uint8_t* extra = Pointer(Model(0), kModelMaterialExtra);
    ASSERT_EQ(extra, materials + 8);
    EXPECT_EQ(std::vector<uint8_t>(extra, extra + 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    // Adding 3 and clearing the low two bits rounds up to a multiple of 4. With the material table
    // at offset 0, the extra bytes end at 8 + 5 = 13 and the level table starts at 16.
    EXPECT_EQ(Pointer(Model(0), kModelLods), reinterpret_cast<const uint8_t*>((uintptr_t(extra + 5) + 3) & ~uintptr_t(3)));
    EXPECT_EQ(Pointer(Model(1), kModelMaterialExtra), nullptr);
    // The list and the strip share declarations and low flag bits: one layout entry; the sub-part
    // mesh has its own. The three layouts are the set's declarations.
    auto* e0 = Pointer<frModelLayoutEntry>(Mesh(0, 0), kMeshLayout);
    auto* e1 = Pointer<frModelLayoutEntry>(Mesh(0, 1), kMeshLayout);
    auto* e2 = Pointer<frModelLayoutEntry>(Mesh(0, 2), kMeshLayout);
    // Comparing pointers, not contents, shows that the cache handed out the same entry twice
    // instead of building an equal one.
    EXPECT_EQ(e0, e1);
    EXPECT_NE(e0, e2);
    // Sharing reaches across models: the first mesh of model 2 gets the entry made for model 0.
    EXPECT_EQ(Pointer<frModelLayoutEntry>(Mesh(2, 0), kMeshLayout), e0);
    // Unlike the model and buffer counts this one is absolute, so it holds only if no layout
    // entries are left over from an earlier set.
    EXPECT_EQ(ModelLayoutCacheCount(), 2u);
    EXPECT_NE(e0->sequence, e2->sequence);
    ASSERT_NE(e0->layouts[0], nullptr);
    EXPECT_EQ(e0->layouts[0]->totalSize, 12);
    // A declaration slot the mesh doesn't use stays null in the entry, so a reader of the layouts
    // has to check each slot.
    EXPECT_EQ(e0->layouts[1], nullptr);
    EXPECT_EQ(e2->layouts[1]->totalSize, 20);
    // The entry keeps low flag bits only. The strip bit 0x40 is not among them, which is what lets
    // the list and the strip share e0.
    EXPECT_EQ(e2->flags, 0x01);
    // The buffer set index from the description has become a direct pointer to that set's record,
    // already valid although its GPU buffers are not made until the later stages.
    EXPECT_EQ(Pointer(Mesh(0, 2), kMeshBufferSet), BufferSetRecord(1));
    EXPECT_EQ(ModelBufferCacheCount(), 1u);
    EXPECT_EQ(Pointer(Model(1), kModelSkeleton)[0], 0x5A);
    EXPECT_NE(Pointer(Model(1), kModelEntries), nullptr);
    // Triangle counts equal the description's, level by level; the empty level has none.
    for (uint32_t m = 0; m < 3; ++m)
        for (uint32_t l = 0; l < d.models[m].levels.size(); ++l)
            EXPECT_EQ(GetModelLevelTriangleCount(Model(m), l), DescribedTriangles(d.models[m], l)) << m << " " << l;
    // Written-out totals pin the result itself: the comparison above would also pass if the loader
    // and DescribedTriangles shared a mistake.
    EXPECT_EQ(GetModelLevelTriangleCount(Model(0), 0), 2u + 2u + 2u + 3u);
    EXPECT_EQ(GetModelLevelTriangleCount(Model(0), 1), 2u) << "a strip of four indices";
    EXPECT_EQ(GetModelLevelTriangleCount(Model(0), 2), 0u) << "first equal to end";
    EXPECT_EQ(GetModelLevelTriangleCount(Model(0), 3), 0u);

    // The buffer stages make the GPU buffers from the data and keep the aux data.
    for (size_t b = 0; b < image.bufferSets.size(); ++b)
        ASSERT_TRUE(Stage(loader, uint32_t(2 + b), image.bufferSets[b]));
    // Two buffer sets with an index and a vertex buffer each make 4. Aux data adds no device
    // buffer, and neither did the record stages, since the starting count was taken before them.
    EXPECT_EQ(scope->device->BufferCount(), buffersBefore + 4);
    for (uint32_t b = 0; b < 2; ++b)
    {
        const auto* ib = Pointer<f3dBuffer>(BufferSetRecord(b), kBufIndex);
        const auto* vb = Pointer<f3dBuffer>(BufferSetRecord(b), kBufVertex);
        ASSERT_TRUE(ib && vb);
        // Index buffers count 16-bit elements, so the count is doubled to get bytes. Vertex
        // buffers count single bytes, so theirs is compared directly.
        EXPECT_EQ(uint64_t(ib->ElementCount()) * 2, d.bufferSets[b].index.size());
        EXPECT_EQ(vb->ElementCount(), d.bufferSets[b].vertex.size());
    }
    const uint8_t* aux = Pointer(BufferSetRecord(1), kBufAux);
    ASSERT_NE(aux, nullptr);
    EXPECT_EQ(std::memcmp(aux, d.bufferSets[1].aux.data(), d.bufferSets[1].aux.size()), 0);
    // The memory report: the block, 48 bytes, the aux data and the buffers rounded to 128.
    uint64_t gpu = 0, cpu = 0;
    ASSERT_TRUE(ModelSetResourceType()->GetDataSizes(gpu, cpu, record));
    uint64_t expectGpu = 0;
    for (const W::BufferSet& bs : d.bufferSets)
        expectGpu += ModelGpuBufferBytes(1, bs.index.size()) + ModelGpuBufferBytes(1, bs.vertex.size());
    EXPECT_EQ(gpu, expectGpu);
    // Room for the set's own tables ahead of the stage-1 bytes: two bytes per name plus two 8-byte
    // slots, rounded up to 16. Five names would give 10 + 16 = 26, rounded to 32.
    const uint64_t room = (uint64_t(Read<uint16_t>(record, kSetNameCount)) * 2 + 2 * 8 + 15) & ~uint64_t(15);
    EXPECT_EQ(cpu, room + image.stage1.size() + 48 + d.bufferSets[1].aux.size());

    struct Told final : frModelSkeletonListener
    {
        // Keeps the address only for comparison; the model is not to be read through it once the
        // set is unloaded.
        void OnSkeletonReleased(const void* model, const void*) override { models.push_back(model); }
        std::vector<const void*> models;
    } told;
    AddModelSkeletonListener(&told);
    // Taken before Unload because Model(1) goes through the record's model slot, which unloading
    // sets to null.
    const uint8_t* lamp = Model(1);
    Unload();
    // The listener is a local object registered by address, so it has to be removed before it goes
    // out of scope.
    RemoveModelSkeletonListener(&told);
    // Comparing the whole vector also shows that the call came exactly once and for no other
    // model.
    EXPECT_EQ(told.models, std::vector<const void*>{lamp});
    // Released device objects can wait in a deferred queue, so it is drained before the buffers
    // are counted.
    f3dObject::DrainDeferred();
    EXPECT_EQ(scope->device->BufferCount(), buffersBefore);
    EXPECT_EQ(LoadedModel2Count(), modelsBefore);
    for (uint32_t slot : {kSetBlock, kSetBufferSets, kSetModels})
        EXPECT_EQ(Pointer(record, slot), nullptr);
    for (const auto& l : links)
        EXPECT_FALSE(l.word & ResourceEntryLink::kActive);
}

TEST_F(ModelSetLoading, TheJsonFormLoadsWithTheLevelsAndTrianglesItDescribes)
{
    const char* json = R"({"sets": [{"name": "Props", "models": [
        {"name": "Bench", "radius": 2, "materials": ["Wood", "Iron"], "levels": [
            {"distance": 10, "meshes": [{"material": 0, "positions": [0,0,0, 1,0,0, 1,1,0, 0,1,0], "triangles": [0,1,2, 0,2,3]},
                                        {"material": 1, "positions": [0,0,1, 1,0,1, 0,1,1], "triangles": [0,1,2]}]},
            {"distance": 40, "meshes": [{"material": 0, "positions": [0,0,0, 1,0,0, 0,1,0, 1,1,0], "triangles": [0,1,2,3], "strip": true}]}]},
        {"name": "Bin", "materials": ["Iron"], "levels": [
            {"distance": 20, "meshes": [{"positions": [0,0,0, 1,0,0, 0,1,0], "triangles": [0,1,2], "textureScale": 2.5}]}]}]}],
        "streams": [{"name": "BenchDetail", "positions": [0,0,0, 1,0,0, 0,1,0], "triangles": [0,1,2]}]})";
    char message[128];
    yajl_val root = yajl_tree_parse(json, message, sizeof message);
    ASSERT_NE(root, nullptr) << message;
    std::vector<std::pair<std::string, W::Description>> sets;
    std::vector<std::pair<std::string, W::BufferSet>> streams;
    std::string error;
    ASSERT_TRUE(W::ParseModels(root, sets, streams, error)) << error;
    // The tree can go here because the parsed sets and streams hold their own strings and vectors,
    // not pointers into it.
    yajl_tree_free(root);
    ASSERT_EQ(sets.size(), 1u);
    ASSERT_EQ(streams.size(), 1u);
    Take(sets[0].second);
    frModelSetLoader loader(record, false);
    ASSERT_TRUE(LoadAll(loader));
    EXPECT_EQ(Read<uint16_t>(Model(0), kModelLodCount), 2);
    // The level table doesn't hold the distance as given: 10 in the text is stored as 100.
    EXPECT_EQ(Read<float>(Pointer(Model(0), kModelLods), kLevelDistance), 100.0f);
    // The two meshes of level 0 have 6 and 3 indices, giving 2 + 1 = 3 triangles. The strip of
    // level 1 has 4 indices, giving 2.
    EXPECT_EQ(GetModelLevelTriangleCount(Model(0), 0), 3u);
    EXPECT_EQ(GetModelLevelTriangleCount(Model(0), 1), 2u);
    EXPECT_EQ(GetModelLevelTriangleCount(Model(1), 0), 1u);
    // A mesh's texture scale (an extruded mesh's length scale) as given, 0 when not.
    EXPECT_EQ(Read<float>(Pointer(Model(0), kModelMeshes), kMeshTextureScale), 0.0f);
    EXPECT_EQ(Read<float>(Pointer(Model(1), kModelMeshes), kMeshTextureScale), 2.5f);
    EXPECT_EQ(ModelLayoutCacheCount(), 1u) << "the strip bit is no layout bit: lists and strips of one declaration share an entry";
    Unload();

    // The stream loads its one buffer set at stage 2 and reports it.
    alignas(16) uint8_t stream[kStreamRecordBytes] = {};
    // The record begins with three 64-bit sizes, and the chunk must hold its parts in the same
    // order. The first part is empty, so the chunk is the index bytes followed directly by the
    // vertex bytes.
    const uint64_t sizes[3] = {0, streams[0].second.index.size(), streams[0].second.vertex.size()};
    std::memcpy(stream, sizes, sizeof sizes);
    std::vector<uint8_t> chunk(streams[0].second.index);
    chunk.insert(chunk.end(), streams[0].second.vertex.begin(), streams[0].second.vertex.end());
    frModelSetLoader streamLoader(stream, true);
    // A stage goes through Prepare, Read and Finalise in that order with the same stage number.
    ASSERT_TRUE(streamLoader.PrepareChunk(uint32_t(chunk.size()), 2));
    MemoryContentReader reader(chunk);
    ASSERT_TRUE(streamLoader.ReadChunk(reader, uint32_t(chunk.size()), 2));
    streamLoader.FinaliseChunk(2);
    uint64_t gpu = 0, cpu = 0;
    ASSERT_TRUE(ModelStreamResourceType()->GetDataSizes(gpu, cpu, stream));
    // Each buffer is far smaller than 128 bytes but is reported as a full 128.
    EXPECT_EQ(gpu, 128u + 128u);
    // The temporary loader has seen none of the earlier stages, so all that a release needs must
    // be in the record.
    frModelSetLoader(stream, true).ReleaseChunk(2);
    EXPECT_EQ(Pointer(stream + kStreamBufferSet, kBufIndex), nullptr);
}

TEST_F(ModelSetLoading, DamagedIndicesCountsAndSizesAreRefusedBeforeAnythingIsWritten)
{
    using DescFault = std::function<void(W::Description&)>;
    using ImageFault = std::function<void(W::Image&)>;
    const struct
    {
        // Each row damages either the description before it is written or the finished image. The
        // other function is null, which makes an empty std::function that the loop skips.
        const char* name;
        DescFault desc;
        ImageFault bytes;
    } cases[] = {
        {"a mesh reference's mesh past the meshes", [](W::Description& d) { d.models[0].meshRefs[1].second = 3; }, nullptr},
        {"a mesh reference's material past the materials", [](W::Description& d) { d.models[2].meshRefs[0].first = 1; }, nullptr},
        {"a mesh's buffer set past the set's", [](W::Description& d) { d.models[1].meshes[0].bufferSet = 2; }, nullptr},
        {"a mesh's declaration past the set's", [](W::Description& d) { d.models[0].meshes[0].declarations[2] = 2; }, nullptr},
        {"a mesh's indices past its buffer set", [](W::Description& d) { d.models[0].meshes[1].indexCount = 1000; }, nullptr},
        {"a mesh's odd index offset", [](W::Description& d) { d.models[0].meshes[1].indexOffset += 1; }, nullptr},
        {"a mesh's vertices past its buffer set", [](W::Description& d) { d.models[2].meshes[0].vertexOffset = 100000; }, nullptr},
        {"a sub-part table past the aux data", [](W::Description& d) { d.models[0].meshes[2].subPartCount = 3; }, nullptr},
        {"a level's end past the mesh references", [](W::Description& d) { d.models[0].levels[1].endMeshRef = 4; }, nullptr},
        {"a level's first after its end", [](W::Description& d) { d.models[0].levels[0].firstMeshRef = 2, d.models[0].levels[0].endMeshRef = 1; }, nullptr},
        {"a level's secondaries past the model's", [](W::Description& d) { d.models[0].levels[2].endSecondary = 2; }, nullptr},
        {"a secondary's declaration past the set's", [](W::Description& d) { d.models[0].secondaries[0].declaration = 9; }, nullptr},
        {"a secondary's buffer set past the set's", [](W::Description& d) { d.models[0].secondaries[0].bufferSet = 7; }, nullptr},
        {"a stream offset past the vertex data", [](W::Description& d) { d.bufferSets[0].stream1 = 1u << 20; }, nullptr},
        {"a model with a physics block", [](W::Description& d) { d.models[2].physicsBytes = 32; }, nullptr},
        {"more models than the data holds", nullptr, [](W::Image& i) { i.record[6] = 40; }},
        {"more buffer sets than the data holds", nullptr, [](W::Image& i) { i.record[4] = 200; }},
        {"a stage-1 block cut short", nullptr, [](W::Image& i) { i.stage1.resize(i.stage1.size() - 5); }},
        {"a skeleton size past the block", nullptr,
         [](W::Image& i) {
             // The lamp's skeleton is the only run of 0x5A bytes; its size field is at byte 12.
             for (size_t k = 0; k + 16 < i.stage1.size(); ++k)
                 if (i.stage1[k] == 0x5A && i.stage1[k + 1] == 0x5A)
                 {
                     const uint32_t huge = 0x7FFFFFF0u;
                     // The search keeps k + 16 below the block's size, so the four bytes written
                     // at k + 12 stay inside it.
                     std::memcpy(i.stage1.data() + k + 12, &huge, 4);
                     // Without the break, the next pair of 0x5A bytes would match as well and be
                     // overwritten at a shifted position.
                     break;
                 }
         }},
        {"a name running past the names block", nullptr, [](W::Image& i) { i.stage0.resize(i.record[8] * 4 + 3); }},
        {"more names than the names block holds", nullptr, [](W::Image& i) { i.record[8] = 0xF0, i.record[9] = 0x0F; }},
        {"a declaration's semantic past the names", nullptr,
         [](W::Image& i) {
             // The last declaration's last element: semantic index, format, semantic number.
             i.stage0[i.stage0.size() - 4] = 0xFF;
             // Both bytes of the 16-bit index are set, giving 65535, past any name the set holds.
             i.stage0[i.stage0.size() - 3] = 0xFF;
         }},
        {"a declaration's format past the formats", nullptr, [](W::Image& i) { i.stage0[i.stage0.size() - 2] = 200; }},
        {"a declaration's elements past the block", nullptr, [](W::Image& i) { i.stage0.resize(i.stage0.size() - 2); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh sample for each case, so that one fault never carries over into the next.
        W::Description d = W::SampleDescription();
        d.unchecked = true;
        if (c.desc)
            c.desc(d);
        Take(d);
        if (c.bytes)
        {
            c.bytes(image);
            // Take filled the record before the image was damaged, so changes to the count bytes
            // have to be copied over again. Damage to the stage blocks needs no copy, as the
            // stages read those from the image.
            std::memcpy(record, image.record.data(), image.record.size());
        }
        // Read again for each case, so a leak is reported under the name of the case that caused
        // it.
        const uint64_t modelsBefore = LoadedModel2Count();
        const uint32_t layoutsBefore = ModelLayoutCacheCount();
        frModelSetLoader loader(record, false);
        EXPECT_FALSE(LoadRecords(loader));
        for (uint32_t slot : {kSetBlock, kSetBufferSets, kSetModels})
            EXPECT_EQ(Pointer(record, slot), nullptr);
        for (const auto& l : links)
            EXPECT_EQ(l.word & ResourceEntryLink::kActive, 0u);
        EXPECT_EQ(LoadedModel2Count(), modelsBefore);
        EXPECT_EQ(ModelLayoutCacheCount(), layoutsBefore);
        // The buffer stages of a refused set fail.
        EXPECT_FALSE(loader.PrepareChunk(uint32_t(image.bufferSets[0].size()), 2));
        // Also run on a refused set, whose slots are all null, before the next case takes its own.
        Unload();
    }
}

TEST_F(ModelSetLoading, ABufferStageWhoseSizesExceedItsChunkFailsAndFreesWhatItMade)
{
    Take(W::SampleDescription());
    {
        // A stage-1 read that fails frees the block it allocated.
        frModelSetLoader early(record, false);
        ASSERT_TRUE(Stage(early, 0, image.stage0));
        const std::vector<uint8_t> cut(image.stage1.begin(), image.stage1.begin() + 8);
        MemoryContentReader reader(cut);
        // The size announced is the full one but the reader holds just 8 bytes, so the read runs
        // out after the block has been allocated.
        EXPECT_FALSE(early.ReadChunk(reader, uint32_t(image.stage1.size()), 1));
        EXPECT_EQ(Pointer(record, kSetBlock), nullptr);
    }
    const uint32_t buffersBefore = scope->device->BufferCount();
    frModelSetLoader loader(record, false);
    ASSERT_TRUE(LoadRecords(loader));
    // Stage 3 belongs to buffer set 1, and one missing byte is enough for the sizes in its record
    // to exceed the chunk.
    std::vector<uint8_t> shortChunk(image.bufferSets[1].begin(), image.bufferSets[1].end() - 1);
    EXPECT_FALSE(loader.PrepareChunk(uint32_t(shortChunk.size()), 3)) << "nothing is allocated for what the chunk cannot hold";
    // A chunk that shrinks between Prepare and Read is refused there, and the stage freed.
    ASSERT_TRUE(loader.PrepareChunk(uint32_t(image.bufferSets[1].size()), 3));
    MemoryContentReader reader(shortChunk);
    EXPECT_FALSE(loader.ReadChunk(reader, uint32_t(shortChunk.size()), 3));
    for (uint32_t slot : {kBufAux, kBufIndex, kBufVertex})
        EXPECT_EQ(Pointer(BufferSetRecord(1), slot), nullptr);
    // The stage can run again whole.
    EXPECT_TRUE(Stage(loader, 3, image.bufferSets[1]));
    // Just the index and vertex buffer of set 1: the refused attempts before it left no buffers
    // behind.
    EXPECT_EQ(scope->device->BufferCount(), buffersBefore + 2);
    // A read that fails leaves nothing of its stage behind.
    ASSERT_TRUE(loader.PrepareChunk(uint32_t(image.bufferSets[0].size()), 2));
    // Here the announced size is right for set 0 and the content is what falls short. That relies
    // on the shortened chunk of set 1 being smaller than set 0's chunk.
    MemoryContentReader failing(shortChunk);
    EXPECT_FALSE(loader.ReadChunk(failing, uint32_t(image.bufferSets[0].size()), 2));
    EXPECT_EQ(Read<uint64_t>(BufferSetRecord(0), kBufState), 0u);
    EXPECT_EQ(Pointer(BufferSetRecord(0), kBufIndex), nullptr);
    // A load given up between Prepare and Finish frees its processor copies.
    ASSERT_TRUE(loader.PrepareChunk(uint32_t(image.bufferSets[0].size()), 2));
    loader.DiscardChunk(2);
    EXPECT_EQ(Read<uint64_t>(BufferSetRecord(0), kBufState), 0u);
    Unload();
    f3dObject::DrainDeferred();
    // Back at the starting count, which covers the finished buffers of set 1 as well as the failed
    // and discarded attempts on set 0.
    EXPECT_EQ(scope->device->BufferCount(), buffersBefore);
}
