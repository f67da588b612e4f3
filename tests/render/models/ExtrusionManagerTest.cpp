// The extrusion manager: over random blocks, strides, level tables and views its records, masks
// and levels equal a brute-force reading, each mesh entry submits one draw per filled level list,
// and the transform buffer is rewritten only in frames after a client added transforms.
#include "render/device/f3dBuffer.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/scene/fRenderView.h"
#include "render/models/ExtrusionAtlasDraws.h"
#include "render/models/ExtrusionManager.h"
#include "render/models/RenderObjectFrame.h"
#include "render/models/SurfaceMaterial.h"
#include "render/models/frAtlasMainPassMaterial.h"
#include "render/models/frAtlasModelRenderer.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/device/DeviceTestSupport.h"
#include "tests/render/models/ExtrusionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <tuple>
#include <vector>

namespace
{
class ManagerTestMaterials final : public ExtrusionMaterialSource
{
public:
    const frAtlasMaterial* const* Materials(const void*, ResourceProvider*, fMaterialParameterBinder* binder) override
    {
        EXPECT_NE(binder, nullptr) << "resolved with the manager's instance binder";
        ++lookups;
        // The array pointer is valid although its one material is null. A test can thus see that
        // an entry has resolved its materials without building a real one.
        return slots;
    }
    const frAtlasMaterial* slots[1] = {nullptr};
    int lookups = 0;
};

// One recorded submission. The records and masks are copies, while mesh and bindings are kept as
// pointers for comparing identity.
struct ManagerTestDraw
{
    const void* mesh;
    uint32_t lodMesh;
    std::vector<ExtrusionInstanceRecord> records;
    std::vector<uint32_t> masks;
    uint32_t flags;
    const frAtlasShaderBindings* bindings;
};

class ManagerTestSink final : public ExtrusionDrawSink
{
public:
    void AddInstances(const void* meshResource, uint32_t lodMesh, const frAtlasMaterial* const*,
                      const frAtlasPassState* const*, const ExtrusionInstanceRecord* records, uint32_t count,
                      const frAtlasShaderBindings* bindings, const uint32_t* masks, uint32_t flags) override
    {
        // The arrays passed in belong to the mesh entry and are written again by later fills, so
        // they are copied during the call.
        draws.push_back({meshResource, lodMesh, std::vector<ExtrusionInstanceRecord>(records, records + count),
                         std::vector<uint32_t>(masks, masks + count), flags, bindings});
    }
    std::vector<ManagerTestDraw> draws;
};

struct ManagerTestScope
{
    // The level table is left empty, which makes the manager take its default levels. The other
    // pointers lead into this scope, so a manager made from the description must be gone before
    // the scope's members are.
    ExtrusionManagerDesc Desc()
    {
        ExtrusionManagerDesc desc;
        desc.materials = &materials;
        desc.draws = &sink;
        desc.viewMaskTable = table.data();
        desc.device = device.device;
        return desc;
    }
    ~ManagerTestScope()
    {
        // This runs in the destructor body, while the sink, materials, table and device still
        // exist for the managers being collected. The list is global, so a manager left in it
        // would also turn up in the next test.
        for (int frame = 0; frame < 8 && !ExtrusionManager::GlobalList().Owners().IsEmpty(); ++frame)
            ExtrusionManager::GlobalList().CollectDead();
        EXPECT_TRUE(ExtrusionManager::GlobalList().Owners().IsEmpty());
    }
    RecordingDeviceScope device;
    ManagerTestMaterials materials;
    ManagerTestSink sink;
    // There is one word per visibility class after two leading words: class c is read at 2 + c, so
    // classes 0 to 511 end at index 513.
    std::array<uint32_t, 514> table{};
};

// A piece of one run of n samples over n identity transforms at the origin.
struct ManagerTestPiece
{
    // The block is made with room for exactly one run of n samples. A test that wants to append
    // more needs a block of its own.
    ManagerTestPiece(ExtrusionManager& manager, ExtrusionMeshEntry* entry, uint64_t n, float paramA)
    {
        const std::vector<ExtrusionTransform> t(n, ExtrusionTransform{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}});
        transforms = manager.CreateTransformBlock(t.data(), t.size());
        block = manager.CreateInstanceBlock(transforms.Get(), 1, n);
        // A run has to be open before a sample is appended, because samples go to the current run.
        block->BeginRun();
        for (uint64_t k = 0; k < n; ++k)
            block->AppendSample(ExtrusionSample{k, 0.0f, paramA, 0.0f, ~0u});
        piece = manager.CreateMeshInstances();
        piece->Add(entry, block.Get());
    }
    ~ManagerTestPiece() { ExtrusionMeshInstances::Clear(piece); }
    ExtrusionRef<ExtrusionTransformBlock> transforms;
    ExtrusionRef<ExtrusionInstanceBlock> block;
    ExtrusionRef<ExtrusionMeshInstances> piece;
};

uint32_t TransformId(const ExtrusionManager& manager, uint32_t index)
{
    // Tests that use this put an id into the x coordinate. It can be read between Update and
    // EndFrame of a frame that rewrote the buffer; in other frames there is no mapping to read.
    return uint32_t(manager.MappedTransforms()[index].PositionX());
}
} // namespace

TEST(ExtrusionManager, LevelsViewsAndRecordsOfRandomPiecesEqualABruteForce)
{
    ManagerTestScope scope;
    std::mt19937 random(77);
    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE(round);
        for (uint32_t& mask : scope.table)
            mask = random();
        ExtrusionManagerDesc desc = scope.Desc();
        // Every third round leaves the table empty to cover the default levels. The other rounds
        // get one to four levels with unsorted distances and meshes from -1 to 3, which includes
        // levels that draw nothing and meshes the models lack.
        if (round % 3 != 0)
            for (int i = int(random() % 4) + 1; i > 0; --i)
                desc.lodLevels.PushBack(ExtrusionLodLevel{int32_t(random() % 5) - 1, int32_t(random() % 3) + 1,
                                                          int32_t(random() % 3) + 1, float(random() % 400) * 10.0f});
        // The raw pointer is used further down after the client has let go, and is valid there
        // because the manager's objects are still referenced.
        auto* manager = new ExtrusionManager(desc);
        ExtrusionRef<ExtrusionManager> client(manager);
        const fArray<ExtrusionLodLevel>& levels = manager->LodLevels();
        if (desc.lodLevels.IsEmpty())
        {
            ASSERT_EQ(levels.Count(), 3u) << "an empty table takes the defaults";
            EXPECT_EQ(levels[1].segmentStride, 2);
            EXPECT_EQ(levels[2].maxDistanceSquared, 160000.0f);
        }
        // The models are declared before the entries, which are given pointers into their bytes.
        // Two models in two modes make four entries.
        const ExtrusionTestModel models[] = {ExtrusionTestModel(1), ExtrusionTestModel(3)};
        std::vector<ExtrusionRef<ExtrusionMeshEntry>> entries;
        for (const ExtrusionTestModel& model : models)
            for (uint8_t mode : {uint8_t(0), uint8_t(1)})
                entries.push_back(manager->AcquireMeshEntry(model.bytes.data(), mode));
        // The same mesh in the same mode has to give the entry that exists, or pieces that could
        // share a draw would be split over two.
        EXPECT_EQ(manager->AcquireMeshEntry(models[0].bytes.data(), 0), entries[0]);

        // Transform ids are their x coordinates; pieces lie along x, y and z in [0, 100).
        uint32_t nextId = 0;
        std::vector<ExtrusionRef<ExtrusionTransformBlock>> transforms;
        std::vector<ExtrusionRef<ExtrusionMeshInstances>> pieces;
        for (int p = 0; p < 30; ++p)
        {
            // Each of the 30 pieces has 1 to 12 transforms, so ids stay below 360 and are exact as
            // float coordinates.
            std::vector<ExtrusionTransform> t(uint32_t(random() % 12) + 1);
            const float y = float(random() % 100), z = float(random() % 100);
            for (ExtrusionTransform& x : t)
                x = ExtrusionTransform{{1, 0, 0, float(nextId++), 0, 1, 0, y, 0, 0, 1, z}};
            transforms.push_back(manager->CreateTransformBlock(t.data(), t.size()));
            ExtrusionRef<ExtrusionInstanceBlock> block = manager->CreateInstanceBlock(transforms.back().Get(), 3, t.size());
            for (uint64_t k = 0; k < t.size(); ++k)
            {
                // The first sample has to open a run, and later ones do so at random. More than
                // the block's three runs may be asked for and the result is not checked; the
                // comparison reads the runs back from the block, so it follows what was really
                // stored.
                if (k == 0 || random() % 4 == 0)
                    block->BeginRun();
                block->AppendSample(ExtrusionSample{k, 0.0f, 1.0f, 0.0f, ~0u});
            }
            ExtrusionRef<ExtrusionMeshInstances> piece = manager->CreateMeshInstances();
            // Half of the pieces get a second Add, at times to the same entry. The same segments
            // are then due twice, which is why the comparison counts duplicates.
            piece->Add(entries[random() % entries.size()].Get(), block.Get());
            if (random() % 2)
                piece->Add(entries[random() % entries.size()].Get(), block.Get());
            // About one piece in seven gets class 0 and about one in seven gets flags 3. Neither
            // may be drawn, whatever the views are.
            piece->visibilityClass = random() % 7 == 0 ? 0u : uint32_t(random() % 512);
            piece->flags = random() % 7 == 0 ? 3 : 1;
            pieces.push_back(piece);
        }
        std::vector<BoxCullView> views;
        std::vector<ExtrusionViewInfo> infos;
        const uint32_t viewCount = uint32_t(random() % 4) + 1;
        // The infos below keep the addresses of the views' volumes. Reserving the space, and
        // taking the addresses in a second loop, keeps a growing vector from moving the views
        // under those pointers.
        views.reserve(viewCount);
        for (uint32_t v = 0; v < viewCount; ++v)
        {
            float lo[3], hi[3];
            for (int a = 0; a < 3; ++a)
            {
                lo[a] = float(random() % (a == 0 ? 160 : 80)) - 10.0f;
                hi[a] = lo[a] + float(random() % 100) + 20.0f;
            }
            views.emplace_back(lo, hi);
        }
        // Shifts of 0, 7, 14 and 21 give each of the up to four views its own bit. Positions are
        // random along x, but the first view's position alone decides the level.
        for (uint32_t v = 0; v < viewCount; ++v)
            infos.push_back({&views[v].volume, 1u << (v * 7 % 32), {float(random() % 100), 50.0f, 50.0f}});

        scope.sink.draws.clear();
        // Update comes first because it gives the blocks the base indices that the records will
        // contain. The mapped buffer stays readable until EndFrame, and the comparison below
        // depends on that.
        manager->Update();
        ASSERT_NE(manager->MappedTransforms(), nullptr);
        // All transform blocks are still referenced, so the buffer holds one element for every id
        // handed out.
        EXPECT_EQ(manager->TransformBuffer()->ElementCount(), nextId);
        manager->ScheduleFillInstanceBuffers(infos.data(), viewCount);
        manager->SubmitDraws();

        // The brute force: per (mesh, mode, list) the multiset of {first id, last id, mask}.
        using Key = std::tuple<const void*, uint32_t>;
        // The entry pointer stands for mesh and mode together, and the number is the level list.
        std::map<Key, std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>> expected, got;
        for (const ExtrusionRef<ExtrusionMeshInstances>& piece : pieces)
        {
            uint32_t mask = 0;
            // A view's bit is set when the piece's flags and class allow drawing, the class word
            // in the table contains the bit, and the view's box meets the piece's bounds. A piece
            // without any bit is skipped before a level is chosen.
            if ((piece->flags & 3) == 1 && piece->visibilityClass != 0)
                for (uint32_t v = 0; v < viewCount; ++v)
                    if ((scope.table[2 + piece->visibilityClass] & infos[v].bit) && views[v].Meets(piece->boundsMin, piece->boundsMax))
                        mask |= infos[v].bit;
            if (!mask)
                continue;
            float d2 = 0;
            for (int a = 0; a < 3; ++a)
            {
                // The distance runs from the centre of the piece's box to the first view and stays
                // squared, as the level table is.
                const float d = (piece->boundsMin.f[a] + piece->boundsMax.f[a]) * 0.5f - infos[0].position[a];
                d2 += d * d;
            }
            // The first level that still reaches the piece, else the last.
            uint32_t level = uint32_t(levels.Count());
            // Going backwards leaves the lowest index that qualifies, which matters because the
            // distances are unsorted. With 500, 100 and 900 and a squared distance of 300, the
            // loop takes level 2, passes over 1 and ends at 0.
            for (uint32_t i = uint32_t(levels.Count()); i-- > 0;)
                if (levels[i].maxDistanceSquared > d2)
                    level = i;
            // A piece beyond every level is drawn with the last one and does not disappear.
            if (level == levels.Count())
                level = level - 1;
            for (const ExtrusionMeshInstances::Entry& e : piece->Entries())
            {
                // If the chosen level has mesh -1, the piece holds no instance for it and nothing
                // matches here. No neighbouring level takes its place.
                if (e.lodInstance->lodIndex != int32_t(level))
                    continue;
                const bool point = e.meshEntry->PointMode() != 0;
                const uint32_t stride = uint32_t(point ? levels[level].pointStride : levels[level].segmentStride);
                const ExtrusionInstanceBlock& b = *e.block;
                // The id is read from the block's own first transform, not through its base index,
                // so a wrong base index cannot cancel out in the comparison.
                const uint32_t firstId = uint32_t(b.TransformBlock()->Transforms()[0].PositionX());
                std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> list;
                for (uint64_t r = 0; r < b.RunCount(); ++r)
                {
                    const ExtrusionRun& run = b.Runs()[r];
                    const uint32_t s0 = firstId + uint32_t(run.firstSample->transformIndex);
                    const uint32_t n = uint32_t(run.sampleCount);
                    std::vector<uint32_t> marks;
                    for (uint32_t k = 0; k < n; k += stride)
                        marks.push_back(k);
                    if (point)
                        for (uint32_t k : marks)
                            list.emplace_back(s0 + k, s0 + k, mask);
                    else
                    {
                        // A run has at least one sample here, because every BeginRun above is
                        // followed by an append, so there is a mark to read. The last sample
                        // closes the segments when the stride misses it.
                        if (marks.back() != n - 1)
                            marks.push_back(n - 1);
                        for (size_t i = 1; i < marks.size(); ++i)
                            list.emplace_back(s0 + marks[i - 1], s0 + marks[i], mask);
                    }
                }
                // An empty list must not create a key. The manager submits no draw for it, and the
                // two maps would differ by an entry without content.
                if (!list.empty())
                {
                    auto& into = expected[Key(e.meshEntry.Get(), uint32_t(std::min(levels[level].lodMesh,
                                                                                  int32_t(e.meshEntry->LodMeshCount()) - 1)))];
                    into.insert(into.end(), list.begin(), list.end());
                }
            }
        }
        std::map<Key, int> submissions;
        for (const ManagerTestDraw& draw : scope.sink.draws)
        {
            EXPECT_EQ(draw.flags, 0x19Fu);
            EXPECT_EQ(draw.bindings, manager->TransformBindings());
            ASSERT_FALSE(draw.records.empty());
            // Which entry: the one whose arrays hold these records.
            const ExtrusionMeshEntry* entry = nullptr;
            // Two entries share each mesh, one for points and one for segments, so the mesh
            // pointer alone does not name the entry. The record bytes and the list's count decide.
            for (const ExtrusionRef<ExtrusionMeshEntry>& e : entries)
                if (e->MeshResource() == draw.mesh && !e->Records().IsEmpty() &&
                    std::memcmp(e->Records().Data() + e->LodLists()[draw.lodMesh].firstRecord, draw.records.data(),
                                draw.records.size() * sizeof(ExtrusionInstanceRecord)) == 0 &&
                    e->LodLists()[draw.lodMesh].recordCount == draw.records.size())
                    entry = e.Get();
            ASSERT_NE(entry, nullptr);
            const Key key(entry, draw.lodMesh);
            EXPECT_EQ(++submissions[key], 1) << "one draw per entry and list";
            // The record indices are turned back into ids through the mapped buffer. This checks
            // the base indices, the buffer's content and the records together.
            for (size_t i = 0; i < draw.records.size(); ++i)
                got[key].emplace_back(TransformId(*manager, draw.records[i].firstTransform),
                                      TransformId(*manager, draw.records[i].lastTransform), draw.masks[i]);
        }
        // The order of pieces within a list is not part of the check, so both sides are sorted and
        // compared as multisets.
        for (auto& [key, list] : expected)
            std::sort(list.begin(), list.end());
        for (auto& [key, list] : got)
            std::sort(list.begin(), list.end());
        EXPECT_EQ(got, expected);
        manager->EndFrame();

        // Released by the client while its objects are still referenced: the manager stays.
        client.Reset();
        ExtrusionManager::GlobalList().CollectDead();
        EXPECT_FALSE(manager->IsDead());
        EXPECT_EQ(ExtrusionManager::GlobalList().Owners().Count(), 1u);
        // With the pieces, entries and transform handles gone nothing holds the manager, so the
        // passes below are expected to collect it. It must not be used after this.
        for (ExtrusionRef<ExtrusionMeshInstances>& piece : pieces)
            ExtrusionMeshInstances::Clear(piece);
        entries.clear();
        transforms.clear();
        for (int frame = 0; frame < 4 && !ExtrusionManager::GlobalList().Owners().IsEmpty(); ++frame)
            ExtrusionManager::GlobalList().CollectDead();
        EXPECT_TRUE(ExtrusionManager::GlobalList().Owners().IsEmpty());
    }
}

TEST(ExtrusionManager, TheTransformBufferIsRewrittenOnlyAfterTransformsWereAdded)
{
    ManagerTestScope scope;
    auto* manager = new ExtrusionManager(scope.Desc());
    ExtrusionRef<ExtrusionManager> client(manager);
    const std::vector<ExtrusionTransform> four(4, ExtrusionTransform{{1, 0, 0, 7, 0, 1, 0, 0, 0, 0, 1, 0}});
    // The mapping is looked at between Update and EndFrame, so the result tells whether this frame
    // rewrote the buffer.
    auto frame = [&]() {
        manager->Update();
        const bool mapped = manager->MappedTransforms() != nullptr;
        manager->EndFrame();
        return mapped;
    };
    EXPECT_FALSE(frame());
    EXPECT_EQ(manager->TransformBuffer(), nullptr) << "no blocks, no buffer";
    ExtrusionRef<ExtrusionTransformBlock> a = manager->CreateTransformBlock(four.data(), 4);
    ExtrusionRef<ExtrusionTransformBlock> b = manager->CreateTransformBlock(four.data(), 2);
    EXPECT_TRUE(frame());
    EXPECT_EQ(manager->TransformBuffer()->ElementCount(), 6u);
    // The blocks lie one after another: the first takes elements 0 to 3, so the second starts at
    // 4.
    EXPECT_EQ(b->BaseIndex(), 4u);
    EXPECT_FALSE(frame()) << "nothing added";
    a.Reset();
    // Block b has to keep its base index 4 while the buffer is not rewritten, as records still
    // point to the old place. The gap left by the dead block is closed at the next rewrite.
    EXPECT_FALSE(frame()) << "a block's death alone keeps the buffer";
    EXPECT_EQ(b->BaseIndex(), 4u);
    f3dBuffer* buffer = manager->TransformBuffer();
    ExtrusionRef<ExtrusionTransformBlock> c = manager->CreateTransformBlock(four.data(), 3);
    EXPECT_TRUE(frame());
    // Now b has 2 transforms and c has 3. Five fit into the six elements, so the same buffer is
    // used again, with b moved to 0 and c placed at 2.
    EXPECT_EQ(manager->TransformBuffer(), buffer) << "five transforms fit the six";
    EXPECT_EQ(b->BaseIndex(), 0u);
    EXPECT_EQ(c->BaseIndex(), 2u);
    // Only the two frames that followed an added block count as fills, out of the five run so far.
    EXPECT_EQ(manager->TransformFills(), 2u);
    b.Reset();
    c.Reset();
    manager->ProcessPending(true);
    // The waiting pass has brought the count to 0, but that alone does not touch the buffer.
    // Adding a block makes the next Update look at it again, and a block of no transforms does so
    // while the count stays 0.
    ExtrusionRef<ExtrusionTransformBlock> empty = manager->CreateTransformBlock(nullptr, 0);
    EXPECT_FALSE(frame());
    EXPECT_EQ(manager->TransformBuffer(), nullptr) << "released once the count is 0 and a block was added";
}

TEST(ExtrusionManager, DrawsReachTheAtlasRendererAsExtrusionStreamItems)
{
    SymbolTable::CreateGlobal();
    {
        ManagerTestScope scope;
        ScenePipeline scene(SceneTestSettings(scope.device.device));
        fRenderViewContext context(scene.pipeline.GetContextRegistry());
        fRenderView view(&scene.pipeline, 11, &context, scene.main.get());
        uint32_t atlasMasks[512] = {};
        frAtlasModelRenderer atlas(&scene.pipeline, nullptr, atlasMasks);
        ExtrusionAtlasDraws draws(atlas);
        ASSERT_NE(draws.Set(), nullptr);
        EXPECT_EQ(draws.Type()->desc.elementSize, 48u);
        EXPECT_EQ(draws.Type()->desc.extraSize, 48u);
        // The initial element is what a stream item holds before a record is written: transform 0
        // and ones in the constant part.
        const auto* initial = static_cast<const ExtrusionInstanceRecord*>(draws.Type()->desc.initialElement);
        EXPECT_EQ(initial->firstTransform, 0u);
        EXPECT_EQ(initial->ones[3], 1.0f);

        // With every bit set in the table, the piece's class cannot hide it from the view,
        // whichever bit the view has.
        scope.table.fill(~0u);
        ExtrusionManagerDesc desc = scope.Desc();
        desc.draws = &draws;
        auto* manager = new ExtrusionManager(desc);
        ExtrusionRef<ExtrusionManager> client(manager);
        const ExtrusionTestModel model(1);
        ExtrusionRef<ExtrusionMeshEntry> entry = manager->AcquireMeshEntry(model.bytes.data(), 0);
        // The point mode is part of an entry's identity. The second entry lives in a temporary
        // reference that ends with this statement.
        EXPECT_NE(manager->AcquireMeshEntry(model.bytes.data(), 1), entry) << "another mode, another entry";
        ManagerTestPiece piece(*manager, entry.Get(), 3, 0.0f);

        const float lo[3] = {-10, -10, -10}, hi[3] = {10, 10, 10};
        BoxCullView box(lo, hi);
        // A view bit of 0 would leave the piece's mask empty and nothing would be drawn, so 1
        // takes its place.
        const ExtrusionViewInfo info{&box.volume, view.Bit() ? view.Bit() : 1u, {0, 0, 0}};
        manager->Update();
        manager->ScheduleFillInstanceBuffers(&info, 1);
        manager->SubmitDraws();
        const frAtlasContainer& container = atlas.Container(draws.Type()->index);
        ASSERT_EQ(container.items.size(), 1u);
        EXPECT_EQ(container.items[0].count, 2u) << "a run of three samples, two segments";
        // The container refers to the entry's own arrays instead of copying them. The entry must
        // therefore not be refilled or destroyed while the item is still to be drawn.
        EXPECT_EQ(container.items[0].data, reinterpret_cast<const uint8_t*>(entry->Records().Data()));
        EXPECT_EQ(container.items[0].masks, entry->Masks().Data());
        ASSERT_EQ(container.draws.size(), 1u);
        EXPECT_EQ(container.draws[0].bindings, manager->TransformBindings());
        manager->EndFrame();
        // The lists are emptied while the entry still exists, because their items point into its
        // arrays. The piece, entry and manager are destroyed at the end of this block, before the
        // renderer.
        atlas.Reset();
        atlas.ResetLists();
    }
}

TEST(ExtrusionManager, TheFrameHooksDriveEveryOwnerAndTheCleanUpCollectsTheDead)
{
    ManagerTestScope scope;
    scope.table.fill(~0u);
    auto* kept = new ExtrusionManager(scope.Desc());
    auto* dropped = new ExtrusionManager(scope.Desc());
    ExtrusionRef<ExtrusionManager> keptClient(kept), droppedClient(dropped);
    SurfaceMaterialDesc surfaceDesc;
    surfaceDesc.device = scope.device.device;
    surfaceDesc.viewMaskTable = scope.table.data();
    // A surface material is registered beside the managers, so the same hooks also run over a
    // second kind of owner.
    auto* surfaces = new SurfaceMaterial(surfaceDesc);
    ExtrusionRef<SurfaceMaterial> surfaceClient(surfaces);

    const ExtrusionTestModel model(1);
    const ExtrusionTransform t{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}};
    std::vector<ExtrusionRef<ExtrusionMeshInstances>> pieces;
    std::vector<ExtrusionRef<ExtrusionInstanceBlock>> blocks;
    for (ExtrusionManager* m : {kept, dropped})
    {
        // The handle to the transforms ends with the loop pass. From then on the instance block is
        // what keeps them in use.
        ExtrusionRef<ExtrusionTransformBlock> transforms = m->CreateTransformBlock(&t, 1);
        blocks.push_back(m->CreateInstanceBlock(transforms.Get(), 1, 1));
        blocks.back()->BeginRun();
        blocks.back()->AppendSample(ExtrusionSample{0, 0.0f, 1.0f, 0.0f, ~0u});
        pieces.push_back(m->CreateMeshInstances());
        pieces.back()->Add(m->AcquireMeshEntry(model.bytes.data(), 1).Get(), blocks.back().Get());
    }
    const float lo[3] = {-10, -10, -10}, hi[3] = {10, 10, 10};
    BoxCullView box(lo, hi);
    const ExtrusionViewInfo view{&box.volume, 1, {0, 0, 0}};
    auto frame = [&](uint32_t views) {
        scope.sink.draws.clear();
        // The hooks stand in the order of a frame, and they reach both managers through the global
        // list without being told of them. Clean-up comes last, after the frame's end.
        RenderObjectFrame::FrameSetup();
        RenderObjectFrame::ViewsKnown(&view, views);
        RenderObjectFrame::AfterViews();
        RenderObjectFrame::FrameEnd();
        RenderObjectFrame::Cleanup();
        return scope.sink.draws.size();
    };
    EXPECT_EQ(frame(1), 2u) << "one point draw per manager";
    EXPECT_EQ(RenderObjectFrame::LastFrameTotals().records, 2u) << "one point record per manager";
    // The pieces and managers are unchanged here, so the missing views alone must stop both the
    // draws and the records.
    EXPECT_EQ(frame(0), 0u) << "a frame without views submits nothing";
    EXPECT_EQ(RenderObjectFrame::LastFrameTotals().records, 0u) << "and generates no records";

    // The client, the piece and the block all have to let go, since any of them would keep the
    // manager alive. Its draw is missing from the next frame on, and the count of owners is
    // checked after one more.
    droppedClient.Reset();
    ExtrusionMeshInstances::Clear(pieces[1]);
    blocks[1].Reset();
    EXPECT_EQ(frame(1), 1u);
    EXPECT_EQ(frame(1), 1u);
    EXPECT_EQ(ExtrusionManager::GlobalList().Owners().Count(), 1u) << "the dead manager was collected";
    // After the detach the material is left to the clean-up of the next frame, which is why a
    // frame runs before the list is checked.
    SurfaceMaterial::DetachAndRelease(surfaceClient);
    frame(1);
    EXPECT_TRUE(SurfaceMaterial::GlobalList().Owners().IsEmpty());
    ExtrusionMeshInstances::Clear(pieces[0]);
    blocks.clear();
}

TEST(ExtrusionManager, TheLevelIsTheFirstWhoseDistanceStillExceedsThePieces)
{
    ManagerTestScope scope;
    scope.table.fill(~0u);
    ExtrusionManagerDesc desc = scope.Desc();
    // Levels: mesh 0 below 100, nothing below 400, mesh 0 with point stride 2 beyond.
    for (const ExtrusionLodLevel& level : {ExtrusionLodLevel{0, 1, 1, 100.0f}, ExtrusionLodLevel{-1, 1, 1, 400.0f},
                                           ExtrusionLodLevel{0, 2, 2, 900.0f}})
        desc.lodLevels.PushBack(level);
    auto* manager = new ExtrusionManager(desc);
    ExtrusionRef<ExtrusionManager> client(manager);
    // A model of extent 0 shrinks the piece's box to the origin, so the distance is exactly the
    // camera's x.
    const ExtrusionTestModel model(1, 0.0f);
    ExtrusionRef<ExtrusionMeshEntry> entry = manager->AcquireMeshEntry(model.bytes.data(), 1);
    ManagerTestPiece one(*manager, entry.Get(), 3, 1.0f);
    ExtrusionMeshInstances* piece = one.piece.Get();
    const float lo[3] = {-100, -100, -100}, hi[3] = {100, 100, 100};
    BoxCullView box(lo, hi);
    // The piece sits at the origin; the camera moves along x. Points drawn: 3 at stride 1, 2 at
    // stride 2, none at the level that draws nothing.
    const struct
    {
        // The comparison is strict. At 9.9 the square is 98.01, below 100, and level 0 draws 3
        // points. At 10 the square is 100, which is not below 100, so the empty level takes over;
        // it lasts through 19.9 (396.01). At 20 the square is 400 and level 2 draws samples 0 and
        // 2. At 50 every level is exceeded and the last one stays.
        float cameraX;
        size_t points;
        uint8_t flags;
        uint32_t visibilityClass;
    } cases[] = {{9.9f, 3, 1, 0x9F}, {10.0f, 0, 1, 0x9F}, {19.9f, 0, 1, 0x9F}, {20.0f, 2, 1, 0x9F},
                 {50.0f, 2, 1, 0x9F}, {0.0f, 0, 3, 0x9F}, {0.0f, 0, 1, 0x200}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.cameraX << " flags " << int(c.flags) << " class " << c.visibilityClass);
        // The same piece and manager go through all cases, so flags and class are set anew each
        // time and nothing carries over from the case before.
        piece->flags = c.flags;
        piece->visibilityClass = c.visibilityClass;
        const ExtrusionViewInfo view{&box.volume, 1, {c.cameraX, 0, 0}};
        scope.sink.draws.clear();
        manager->Update();
        manager->ScheduleFillInstanceBuffers(&view, 1);
        manager->SubmitDraws();
        manager->EndFrame();
        // There is one entry with one level list, so at most one draw arrives. No draw at all
        // counts as 0 points.
        EXPECT_EQ(scope.sink.draws.empty() ? 0u : scope.sink.draws[0].records.size(), c.points);
    }
}

// Clients make their managers and materials from what render start-up published: its view-class
// table, device and parameters, their own level table; their draws reach the published sink only
// while it is published (a manager made before render shutdown never calls a sink that is gone).
TEST(ExtrusionManager, ClientsTakeWhatRenderStartUpPublished)
{
    ManagerTestScope scope;
    scope.table.fill(~0u);
    RenderObjectHandles handles;
    handles.draws = &scope.sink;
    handles.viewMaskTable = scope.table.data();
    handles.device = scope.device.device;
    RenderObjectFrame::SetHandles(handles);
    const ExtrusionLodLevel levels[2] = {{0, 1, 1, 100.0f}, {0, 2, 2, 400.0f}};
    // Device and table come from the published handles, while the materials and the two levels are
    // the client's own.
    const ExtrusionManagerDesc desc = RenderObjectFrame::ClientExtrusionDesc(&scope.materials, levels, 2);
    EXPECT_EQ(desc.viewMaskTable, scope.table.data());
    EXPECT_EQ(desc.device, scope.device.device);
    EXPECT_EQ(desc.materials, &scope.materials);
    ASSERT_NE(desc.draws, nullptr);
    EXPECT_NE(desc.draws, &scope.sink) << "the forwarding sink, not the published one";
    const SurfaceMaterialDesc surfaces = RenderObjectFrame::ClientSurfaceDesc();
    EXPECT_EQ(surfaces.device, scope.device.device);
    EXPECT_EQ(surfaces.viewMaskTable, scope.table.data());

    auto* manager = new ExtrusionManager(desc);
    ExtrusionRef<ExtrusionManager> client(manager);
    ASSERT_EQ(manager->LodLevels().Count(), 2u);
    EXPECT_EQ(manager->LodLevels()[1].segmentStride, 2);
    const ExtrusionTestModel model(1);
    const ExtrusionTransform t{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}};
    ExtrusionRef<ExtrusionTransformBlock> transforms = manager->CreateTransformBlock(&t, 1);
    const ExtrusionSample sample{0, 0.0f, 1.0f, 0.0f, ~0u};
    // The run array holds one sample count per run. With a count of 1, the single sample above
    // becomes the whole block, with no BeginRun or AppendSample by the client.
    const uint64_t run = 1;
    ExtrusionRef<ExtrusionInstanceBlock> block = manager->CreateFilledBlock(transforms.Get(), &sample, &run, 1);
    ASSERT_EQ(block->RunCount(), 1u);
    ASSERT_EQ(block->SampleCount(), 1u);
    ExtrusionRef<ExtrusionMeshInstances> piece = manager->CreateMeshInstances();
    piece->Add(manager->AcquireMeshEntry(model.bytes.data(), 1).Get(), block.Get());
    const float lo[3] = {-10, -10, -10}, hi[3] = {10, 10, 10};
    BoxCullView box(lo, hi);
    const ExtrusionViewInfo view{&box.volume, 1, {0, 0, 0}};
    auto frame = [&] {
        scope.sink.draws.clear();
        manager->Update();
        manager->ScheduleFillInstanceBuffers(&view, 1);
        manager->SubmitDraws();
        manager->EndFrame();
        return scope.sink.draws.size();
    };
    EXPECT_EQ(frame(), 1u);
    // Publishing empty handles takes the sink away while the manager lives on and goes through
    // full frames. It also leaves no pointer into this test's scope in the published state.
    RenderObjectFrame::SetHandles(RenderObjectHandles());
    EXPECT_EQ(frame(), 0u) << "nothing published: the draws go nowhere";
    // The temporary reference from AcquireMeshEntry is long gone, so it is the piece that keeps
    // this entry alive.
    EXPECT_EQ(manager->MeshEntries().Live().Count(), 1u);
    EXPECT_EQ(manager->InstanceBlocks().CountHeld(), 1u);
    // The piece refers to the block as well, so it has to be cleared before the test's own handle
    // can be the last one.
    ExtrusionMeshInstances::Clear(piece);
    block.Reset();
    EXPECT_EQ(manager->InstanceBlocks().CountHeld(), 0u) << "a released block counts no more, destroyed or not";
}

// The material lists an entry holds belong to the published program that made them: when another
// program is published, or none (render shutdown), every entry looks its materials up again at
// its next update, and keeps them while the same program stays published.
TEST(ExtrusionManager, EntriesLookTheirMaterialsUpAgainWhenThePublishedProgramChanges)
{
    ManagerTestScope scope;
    scope.table.fill(~0u);
    auto* manager = new ExtrusionManager(scope.Desc());
    ExtrusionRef<ExtrusionManager> client(manager);
    const ExtrusionTestModel model(1);
    ExtrusionRef<ExtrusionMeshEntry> entry = manager->AcquireMeshEntry(model.bytes.data(), 1);
    manager->Update();
    manager->Update();
    // The second Update finds the materials already resolved for the current state, in which
    // nothing is published, and does not ask again.
    EXPECT_EQ(scope.materials.lookups, 1);
    ASSERT_NE(entry->Materials(), nullptr);

    frAtlasMainPassMaterial program(nullptr, "Extrusion", 1, ~0u);
    RenderObjectHandles handles;
    handles.extrusionMaterial = &program;
    const struct
    {
        const RenderObjectHandles published;
        // The count runs on from the lookup made above. Publishing the program makes it 2,
        // publishing the same one again leaves it at 2, taking it away makes it 3, and staying
        // without one keeps it there.
        int lookups;
    } steps[] = {{handles, 2}, {handles, 2}, {RenderObjectHandles(), 3}, {RenderObjectHandles(), 3}};
    for (const auto& step : steps)
    {
        // The last step publishes empty handles, so no pointer to the local program is left when
        // the test ends.
        RenderObjectFrame::SetHandles(step.published);
        manager->Update();
        EXPECT_EQ(scope.materials.lookups, step.lookups);
        EXPECT_NE(entry->Materials(), nullptr);
    }
}
