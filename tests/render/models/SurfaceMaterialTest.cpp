// Surface materials: batches by draw key and vertex stride, and the cull and fill of random
// surfaces over up to 32 views (bits 20 and 31 among them) against a brute force per view:
// ascending ranges, rebased indices, copied vertices; changes that come while a fill runs; a frame
// with the last fill's inputs keeps it.
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dContext.h"
#include "render/models/RenderObjectFrame.h"
#include "render/models/SurfaceMaterial.h"
#include "tests/render/device/DeviceTestSupport.h"
#include "tests/render/models/ExtrusionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace
{
// Holds one SurfaceMaterial on a recording device for the length of a test. Tests declare it
// first, so their group and mesh handles are destroyed before its destructor expects the
// material's list of owners to be empty.
struct SurfaceTestScope
{
    SurfaceTestScope()
    {
        // All bits set lets every class through in every view until a test clears a bit. The
        // material gets a pointer into this array, so a later write to the table needs no call to
        // the material.
        table.fill(~0u);
        SurfaceMaterialDesc desc;
        desc.device = device.device;
        desc.viewMaskTable = table.data();
        material = new SurfaceMaterial(desc);
        handle.Assign(material);
    }
    ~SurfaceTestScope()
    {
        if (handle)
            SurfaceMaterial::DetachAndRelease(handle);
        // Collecting may take several rounds. The bound of eight makes an owner that never goes
        // away fail the check below instead of hanging the test.
        for (int frame = 0; frame < 8 && !SurfaceMaterial::GlobalList().Owners().IsEmpty(); ++frame)
            SurfaceMaterial::GlobalList().CollectDead();
        EXPECT_TRUE(SurfaceMaterial::GlobalList().Owners().IsEmpty());
    }
    // Declared first, so it is destroyed last, after the table and the material's handle.
    RecordingDeviceScope device;
    std::array<uint32_t, 514> table{};
    SurfaceMaterial* material;
    ExtrusionRef<SurfaceMaterial> handle;
};

// Vertices whose first word is (mesh id << 16 | vertex); the rest of the stride repeats it.
void FillSurfaceMesh(SurfaceMesh& mesh, uint32_t id, uint32_t vertices, std::mt19937& random)
{
    // The stride is in bytes and has to be a multiple of four. Five vertices of stride 12 make 15
    // words.
    std::vector<uint32_t> words(vertices * mesh.Stride() / 4);
    for (uint32_t v = 0; v < vertices; ++v)
        for (uint32_t w = 0; w < mesh.Stride() / 4; ++w)
            words[v * mesh.Stride() / 4 + w] = id << 16 | v;
    mesh.SetVertices(words.data(), vertices);
    // One to four triangles. The indices count from the mesh's own first vertex and may repeat;
    // the vertex count must not be zero, as it is the divisor below.
    std::vector<uint16_t> indices(3 * (random() % 4 + 1));
    for (uint16_t& i : indices)
        i = uint16_t(random() % vertices);
    mesh.SetIndices(indices.data(), uint32_t(indices.size()));
}
} // namespace

// The fixed seed gives the same 60 surfaces in each run. They are added once, then three rounds of
// views are scheduled over the same batches, each compared with a direct walk over the batch's
// surfaces.
TEST(SurfaceMaterial, CullAndFillOfRandomSurfacesEqualsABruteForcePerView)
{
    SurfaceTestScope scope;
    std::mt19937 random(2024);
    const ResourceReference grass("grass.FragmentMaterial", 11), stone("stone.FragmentMaterial", 12);
    int groupKey = 0;
    ExtrusionRef<SurfaceGroup> group = scope.material->CreateGroup(&groupKey);
    std::vector<ExtrusionRef<SurfaceMesh>> meshes;
    for (uint32_t id = 0; id < 60; ++id)
    {
        // Two strides and two materials in a single group give the four batch keys counted after
        // this loop.
        const SurfaceVertexFormat format{nullptr, random() % 2 ? 12u : 20u};
        ExtrusionRef<SurfaceMesh> mesh =
            scope.material->CreateSurfaceMesh(random() % 3 ? grass : stone, group.Get(), format);
        FillSurfaceMesh(*mesh, id, random() % 6 + 1, random);
        const float x = float(random() % 100), y = float(random() % 100);
        // The boxes are three units wide with whole-number corners, and are written directly
        // before the surface joins a batch.
        mesh->boundsMin = fVector4(x, y, 0.0f, 0.0f);
        mesh->boundsMax = fVector4(x + 3.0f, y + 3.0f, 1.0f, 0.0f);
        // About one surface in eight gets class 0 and about one in eight gets flags 3. Either
        // hides it from all views: the brute force wants a class other than 0 and the low two flag
        // bits equal to 1.
        if (random() % 8 == 0)
            mesh->visibilityClass = 0;
        if (random() % 8 == 0)
            mesh->flags = 3;
        scope.material->AddSurface(group.Get(), mesh.Get());
        meshes.push_back(mesh);
    }
    // Batches: one per (material, stride); never two strides in one.
    EXPECT_EQ(scope.material->Batches().Live().Count(), 4u);
    for (ExtrusionObject* object : scope.material->Batches().Live())
    {
        const auto* batch = static_cast<const SurfaceBatch*>(object);
        for (const ExtrusionRef<SurfaceMesh>& mesh : batch->Surfaces())
        {
            EXPECT_EQ(mesh->Stride(), batch->VertexStride());
            EXPECT_EQ(mesh->Batch(), batch);
        }
    }

    // One view uses bit 31 alone, five use bits 20 to 24, and 32 use every bit of the mask.
    for (uint32_t viewCount : {1u, 5u, 32u})
    {
        SCOPED_TRACE(viewCount);
        std::vector<BoxCullView> views;
        views.reserve(viewCount);
        std::vector<ExtrusionViewInfo> infos;
        for (uint32_t v = 0; v < viewCount; ++v)
        {
            // Off the meshes' whole-number edges: touching boxes are no test of the culling.
            const float lo[3] = {float(random() % 90) + 0.25f, float(random() % 90) + 0.25f, -1.0f};
            // The sizes are whole numbers from 5 to 44, so the upper corner keeps the quarter
            // offset of the lower one.
            const float hi[3] = {lo[0] + float(random() % 40 + 5), lo[1] + float(random() % 40 + 5), 2.0f};
            views.emplace_back(lo, hi);
        }
        // Bits 20 and 31 among those in use.
        for (uint32_t v = 0; v < viewCount; ++v)
            infos.push_back({&views[v].volume, viewCount == 1 ? 1u << 31 : 1u << ((v + 20) % 32), {0, 0, 0}});
        // The class table leaves out one view.
        scope.table[2 + SurfaceBatch::kCullClass] = ~(viewCount > 1 ? infos[1].bit : 0u);
        // This test starts no task scheduler. The checks below read the ranges and the mapped
        // memory before EndFrame, while the batch's task still counts as pending.
        scope.material->ScheduleCullAndFill(infos.data(), viewCount);

        for (ExtrusionObject* object : scope.material->Batches().Live())
        {
            const auto* batch = static_cast<const SurfaceBatch*>(object);
            ASSERT_TRUE(batch->TaskPending());
            const uint32_t stride = batch->VertexStride();
            // Strictly ascending also means that no two ranges share a mask, so surfaces seen by
            // the same set of views lie together in one range.
            for (size_t r = 1; r < batch->Ranges().Count(); ++r)
                EXPECT_LT(batch->Ranges()[r - 1].viewMask, batch->Ranges()[r].viewMask) << "ranges ascend";
            for (uint32_t v = 0; v < viewCount; ++v)
            {
                const uint32_t bit = infos[v].bit;
                // Brute force: the surfaces this view sees, each as its sorted list of vertex words
                // per triangle corner.
                std::vector<uint32_t> expected, got;
                for (const ExtrusionRef<SurfaceMesh>& mesh : batch->Surfaces())
                {
                    // These are the four reasons to leave out a surface: its flags, its class, the
                    // view's bit in the class table, and a box that the view does not meet.
                    if ((mesh->flags & 3) != 1 || mesh->visibilityClass == 0 ||
                        !(scope.table[2 + SurfaceBatch::kCullClass] & bit) || !views[v].Meets(mesh->boundsMin, mesh->boundsMax))
                        continue;
                    for (uint32_t i = 0; i < mesh->IndexCount(); ++i)
                        for (uint32_t w = 0; w < stride / 4; ++w)
                            expected.push_back(reinterpret_cast<const uint32_t*>(mesh->Vertices())[mesh->Indices()[i] * stride / 4 + w]);
                }
                const auto* vertexWords = reinterpret_cast<const uint32_t*>(batch->MappedVertices());
                for (const SurfaceDrawRange& range : batch->Ranges())
                {
                    // A range belongs to each view whose bit is in its mask, so one range can be
                    // read for several views of this loop.
                    if (!(range.viewMask & bit))
                        continue;
                    for (uint32_t i = range.firstIndex; i < range.firstIndex + range.indexCount; ++i)
                    {
                        const uint32_t index = batch->MappedIndices()[i];
                        // This stops the test before the read below would go past the batch's
                        // vertices. The index is already rebased, so the limit is the whole
                        // batch's count and not one mesh's.
                        ASSERT_LT(index, batch->TotalVertices());
                        for (uint32_t w = 0; w < stride / 4; ++w)
                            got.push_back(vertexWords[size_t(index) * stride / 4 + w]);
                    }
                }
                // The order of surfaces within a range is not checked here, so both lists are
                // sorted. The mesh id in each word still shows an index that was rebased into
                // another mesh's vertices.
                std::sort(expected.begin(), expected.end());
                std::sort(got.begin(), got.end());
                EXPECT_EQ(got, expected) << "view " << v;
            }
        }
        // Ends the pending tasks, so that the next round schedules anew with another number of
        // views.
        scope.material->EndFrame();
        for (ExtrusionObject* object : scope.material->Batches().Live())
            EXPECT_FALSE(static_cast<const SurfaceBatch*>(object)->TaskPending());
    }
    for (ExtrusionRef<SurfaceMesh>& mesh : meshes)
        scope.material->RemoveSurface(group.Get(), mesh.Get());
}

TEST(SurfaceMaterial, BatchesFollowTheirKeysAndAnEmptiedBatchDrawsNothing)
{
    SurfaceTestScope scope;
    std::mt19937 random(5);
    const ResourceReference grass("grass.FragmentMaterial", 11), stone("stone.FragmentMaterial", 12);
    // Both keys hold 0, so the groups can differ just by the addresses passed to CreateGroup.
    int keyA = 0, keyB = 0;
    ExtrusionRef<SurfaceGroup> a = scope.material->CreateGroup(&keyA), b = scope.material->CreateGroup(&keyB);
    const SurfaceVertexFormat format{nullptr, 12};
    ExtrusionRef<SurfaceMesh> m1 = scope.material->CreateSurfaceMesh(grass, a.Get(), format);
    ExtrusionRef<SurfaceMesh> m2 = scope.material->CreateSurfaceMesh(grass, a.Get(), format);
    ExtrusionRef<SurfaceMesh> m3 = scope.material->CreateSurfaceMesh(stone, a.Get(), format);
    ExtrusionRef<SurfaceMesh> m4 = scope.material->CreateSurfaceMesh(grass, b.Get(), format);
    int binder = 0;
    // This mesh shares its material, group and format with the first one. The binder's address
    // alone has to give it a batch of its own.
    ExtrusionRef<SurfaceMesh> m5 = scope.material->CreateSurfaceMesh(grass, &binder, nullptr, a.Get(), format);
    for (SurfaceMesh* m : {m1.Get(), m2.Get(), m3.Get(), m4.Get(), m5.Get()})
    {
        m->boundsMin = fVector4(0, 0, 0, 0);
        m->boundsMax = fVector4(1, 1, 1, 0);
    }
    scope.material->AddSurface(a.Get(), m1.Get());
    scope.material->AddSurface(a.Get(), m2.Get());
    EXPECT_EQ(m1->Batch(), m2->Batch()) << "same key object, material and binders";
    scope.material->AddSurface(a.Get(), m3.Get());
    scope.material->AddSurface(b.Get(), m4.Get());
    scope.material->AddSurface(a.Get(), m5.Get());
    EXPECT_NE(m3->Batch(), m1->Batch());
    EXPECT_NE(m4->Batch(), m1->Batch());
    EXPECT_NE(m5->Batch(), m1->Batch());
    // The first two surfaces share a batch, and the other three have one each.
    EXPECT_EQ(scope.material->Batches().Live().Count(), 4u);

    // Meshes without geometry: no task, and no draw until the buffers exist.
    const float lo[3] = {-5, -5, -5}, hi[3] = {5, 5, 5};
    BoxCullView view(lo, hi);
    const ExtrusionViewInfo info{&view.volume, 1u << 20, {0, 0, 0}};
    // This frame without geometry is needed for the buffer size checked below: the vertex buffer
    // already exists when the first vertices arrive.
    scope.material->ScheduleCullAndFill(&info, 1);
    EXPECT_FALSE(m1->Batch()->TaskPending());
    scope.material->EndFrame();

    FillSurfaceMesh(*m1, 1, 3, random);
    FillSurfaceMesh(*m2, 2, 4, random);
    scope.material->ScheduleCullAndFill(&info, 1);
    SurfaceBatch* batch = m1->Batch();
    // Three vertices of the first mesh and four of the second.
    EXPECT_EQ(batch->TotalVertices(), 7u);
    EXPECT_EQ(batch->VertexBuffer()->ElementCount(), SurfaceBatch::kHeadroom) << "made the frame before, with headroom";
    EXPECT_EQ(batch->IndexBuffer()->Format(), 17u) << "32-bit unsigned indices (the engine's format)";
    // The later surface comes first within its mask, and the other's indices are rebased by it.
    ASSERT_EQ(batch->Ranges().Count(), 1u);
    EXPECT_EQ(batch->MappedIndices()[0], uint32_t(m2->Indices()[0]));
    // The second mesh takes vertices 0 to 3, so the first mesh's local index 0 becomes 4 in the
    // batch. Its indices begin right after the second mesh's.
    EXPECT_EQ(batch->MappedIndices()[m2->IndexCount()], uint32_t(m1->Indices()[0]) + 4u);
    fRenderDrawConstants draw(nullptr, nullptr, nullptr, scope.device.device, nullptr, nullptr, true, nullptr);
    // Prepare gives 2 while the fill is pending and 1 once EndFrame has finished it.
    EXPECT_EQ(batch->Prepare(draw), 2u) << "not before the fill is finished";
    scope.material->EndFrame();
    ASSERT_EQ(batch->Prepare(draw), 1u);
    uint32_t bits = 0;
    // The component carries a bit pattern, so its bytes are copied into an integer and compared
    // exactly.
    std::memcpy(&bits, &draw.posNormalScale[3], 4);
    EXPECT_EQ(bits, 0x40008102u);
    EXPECT_EQ(draw.posNormalOffset[3], -1.0f);
    batch->Bind(draw);
    // Draw returns the number of ranges drawn for the bit it is given: one for the scheduled view
    // and none for a bit that no range has.
    EXPECT_EQ(batch->Draw(draw.DeviceContext(), 1u << 20), 1u);
    EXPECT_EQ(batch->Draw(draw.DeviceContext(), 1u << 3), 0u) << "another view";
    batch->Unbind(draw);
    EXPECT_EQ(m3->Batch()->Draw(draw.DeviceContext(), 1u << 20), 0u) << "a batch without geometry draws nothing";

    scope.material->RemoveSurface(a.Get(), m1.Get());
    scope.material->RemoveSurface(a.Get(), m2.Get());
    EXPECT_EQ(m1->Batch(), nullptr);
    scope.material->ScheduleCullAndFill(&info, 1);
    scope.material->EndFrame();
    // The batch pointer was taken before its surfaces were removed. It is still valid because an
    // emptied batch stays in the live list, as the next check shows.
    EXPECT_EQ(batch->Draw(nullptr, 1u << 20), 0u) << "an emptied batch draws nothing";
    EXPECT_EQ(scope.material->Batches().Live().Count(), 4u) << "and stays";
    // A surface must be removed from the group it was added to, and only the fourth belongs to the
    // second group.
    for (SurfaceMesh* m : {m3.Get(), m4.Get(), m5.Get()})
        scope.material->RemoveSurface(m == m4.Get() ? b.Get() : a.Get(), m);
}

// A terrain refining in place: its batch's vertices grow by a step each frame, a few times
// the fixed headroom, towards a hundred thousand. The buffers must hold each frame's vertices
// and be made anew a logarithmic number of times, not once every frame or two.
TEST(SurfaceMaterial, ABatchGrowingEachFrameRemakesItsBuffersRarely)
{
    SurfaceTestScope scope;
    std::mt19937 random(77);
    const ResourceReference grass("grass.FragmentMaterial", 11);
    int key = 0;
    ExtrusionRef<SurfaceGroup> group = scope.material->CreateGroup(&key);
    const SurfaceVertexFormat format{nullptr, 12};
    ExtrusionRef<SurfaceMesh> mesh = scope.material->CreateSurfaceMesh(grass, group.Get(), format);
    mesh->boundsMin = fVector4(0, 0, 0, 0);
    mesh->boundsMax = fVector4(1, 1, 1, 0);
    scope.material->AddSurface(group.Get(), mesh.Get());
    const float lo[3] = {-5, -5, -5}, hi[3] = {5, 5, 5};
    BoxCullView view(lo, hi);
    const ExtrusionViewInfo info{&view.volume, 1u << 20, {0, 0, 0}};
    uint32_t made = 0, lastCount = 0;
    // One step is half as large again as the headroom, so spare room of that fixed size could
    // never absorb the next step.
    constexpr uint32_t kStep = 3 * SurfaceBatch::kHeadroom / 2;
    for (uint32_t vertices = kStep; vertices <= 64 * kStep; vertices += kStep)
    {
        FillSurfaceMesh(*mesh, 1, vertices, random);
        scope.material->ScheduleCullAndFill(&info, 1);
        SurfaceBatch* batch = mesh->Batch();
        ASSERT_NE(batch->VertexBuffer(), nullptr);
        const uint32_t count = batch->VertexBuffer()->ElementCount();
        EXPECT_GE(count, vertices) << "the fill's vertices fit";
        // A remake shows as a new element count. The first buffer counts too, since the last count
        // starts at 0.
        made += count != lastCount;
        lastCount = count;
        ASSERT_NE(batch->MappedVertices(), nullptr);
        // The mapped memory may be read only after the fill has ended, and it is read before
        // EndFrame here.
        batch->WaitForFill();
        uint32_t last = 0;
        std::memcpy(&last, batch->MappedVertices() + size_t(vertices - 1) * 12, 4);
        EXPECT_EQ(last, 1u << 16 | (vertices - 1)) << "the last vertex was copied at " << vertices;
        scope.material->EndFrame();
    }
    // Growing 64-fold takes 6 remakes when the size doubles and about 11 when it grows by half, so
    // 12 allows either but not one remake for each step.
    EXPECT_LE(made, 12u) << "buffers made for 64 steps of growth";
    scope.material->RemoveSurface(group.Get(), mesh.Get());
}

// A frame whose cull and fill would read what the last fill read keeps that fill: no map, no
// task, the same ranges drawn. Every change to what the fill reads, made through the meshes'
// setters (direct writes come right after one) or to the views, fills again, and the new ranges
// show it.
TEST(SurfaceMaterial, AFrameWithTheLastFillsInputsKeepsItAndAnyChangeFillsAgain)
{
    SurfaceTestScope scope;
    std::mt19937 random(31);
    const ResourceReference grass("grass.FragmentMaterial", 11);
    int key = 0;
    ExtrusionRef<SurfaceGroup> group = scope.material->CreateGroup(&key);
    const SurfaceVertexFormat format{nullptr, 12};
    std::vector<ExtrusionRef<SurfaceMesh>> meshes;
    // The boxes stand apart at x 0 to 1, 2 to 3, 4 to 5 and 6 to 7. The fourth mesh is made but
    // not added, as a later change adds it.
    for (uint32_t id = 0; id < 4; ++id)
    {
        meshes.push_back(scope.material->CreateSurfaceMesh(grass, group.Get(), format));
        FillSurfaceMesh(*meshes.back(), id, 5, random);
        meshes.back()->boundsMin = fVector4(float(id) * 2.0f, 0, 0, 0);
        meshes.back()->boundsMax = fVector4(float(id) * 2.0f + 1.0f, 1, 1, 0);
        if (id < 3)
            scope.material->AddSurface(group.Get(), meshes.back().Get());
    }
    SurfaceBatch* batch = meshes[0]->Batch();
    const float lo[3] = {-1, -1, -1}, hi[3] = {20, 2, 2}, nearLo[3] = {-1, -1, -1}, nearHi[3] = {3, 2, 2};
    BoxCullView wide(lo, hi), near(nearLo, nearHi);
    // Follows the view that the info's volume belongs to. Both must change together, or the brute
    // force would test another box than the fill did.
    const BoxCullView* seen = &wide;
    ExtrusionViewInfo info{&wide.volume, 1u << 6, {0, 0, 0}};
    // Runs one frame and tells whether it filled. The pending state has to be read before
    // EndFrame, which clears it.
    auto frame = [&] {
        scope.material->ScheduleCullAndFill(&info, 1);
        const bool filled = batch->TaskPending();
        scope.material->EndFrame();
        return filled;
    };
    // The indices the view sees, by brute force, against those the ranges draw.
    auto expectDrawn = [&] {
        uint64_t expected = 0, drawn = 0;
        for (const ExtrusionRef<SurfaceMesh>& mesh : batch->Surfaces())
            if ((mesh->flags & 3) == 1 && mesh->visibilityClass != 0 &&
                (scope.table[2 + SurfaceBatch::kCullClass] & info.bit) && seen->Meets(mesh->boundsMin, mesh->boundsMax))
                expected += mesh->IndexCount();
        for (const SurfaceDrawRange& range : batch->Ranges())
            drawn += (range.viewMask & info.bit) ? range.indexCount : 0;
        EXPECT_EQ(drawn, expected);
    };
    ASSERT_TRUE(frame());
    // A copy, because the batch's own ranges are what the next frame might overwrite.
    const std::vector<SurfaceDrawRange> first(batch->Ranges().begin(), batch->Ranges().end());
    EXPECT_FALSE(frame()) << "unchanged: kept";
    ASSERT_EQ(batch->Ranges().Count(), first.size());
    EXPECT_EQ(std::memcmp(batch->Ranges().Data(), first.data(), first.size() * sizeof(SurfaceDrawRange)), 0);
    expectDrawn();
    fRenderDrawConstants draw(nullptr, nullptr, nullptr, scope.device.device, nullptr, nullptr, true, nullptr);
    EXPECT_EQ(batch->Prepare(draw), 1u) << "a kept fill draws";
    EXPECT_EQ(batch->Draw(nullptr, info.bit), 1u);

    std::vector<uint32_t> words(5 * 3, 9);
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 0};
    // Sets the bounds the mesh already has, so that the direct writes following it come after a
    // setter, without the setter itself altering a value.
    auto touch = [](SurfaceMesh& mesh) { mesh.SetBounds(mesh.boundsMin, mesh.boundsMax); };
    // The changes run in this order and add up. The first mesh leaves the view at x 30 and comes
    // back at 1 to 2, the third is hidden by its flags and the second by its class. Adding the
    // fourth and removing the first then leaves the fourth as the only surface that can be seen.
    const struct
    {
        const char* change;
        std::function<void()> apply;
    } changes[] = {
        {"vertices set again", [&] { meshes[1]->SetVertices(words.data(), 5); }},
        {"one attribute set", [&] { meshes[1]->SetVertexAttribute(words.data(), 4, 4, 5); }},
        {"indices set", [&] { meshes[2]->SetIndices(indices, 6); }},
        {"bounds moved", [&] { meshes[0]->SetBounds(fVector4(30, 0, 0, 0), fVector4(31, 1, 1, 0)); }},
        {"bounds written after a setter", [&] { touch(*meshes[0]); meshes[0]->boundsMin.f[0] = 1.0f; meshes[0]->boundsMax.f[0] = 2.0f; }},
        {"flags written after a setter", [&] { touch(*meshes[2]); meshes[2]->flags = 3; }},
        {"visibility class written after a setter", [&] { touch(*meshes[1]); meshes[1]->visibilityClass = 0; }},
        {"a surface added", [&] { scope.material->AddSurface(group.Get(), meshes[3].Get()); }},
        {"a surface removed", [&] { scope.material->RemoveSurface(group.Get(), meshes[0].Get()); }},
        {"the view's volume", [&] { info.volume = &near.volume; seen = &near; }},
        {"the view's bit", [&] { info.bit = 1u << 7; }},
        {"the class table", [&] { scope.table[2 + SurfaceBatch::kCullClass] = ~(1u << 7); }},
    };
    for (const auto& change : changes)
    {
        SCOPED_TRACE(change.change);
        change.apply();
        // The first frame after a change must fill and the second must not, which also shows that
        // the fill took note of the new inputs.
        EXPECT_TRUE(frame()) << "filled again";
        expectDrawn();
        EXPECT_FALSE(frame()) << "then kept";
        expectDrawn();
    }
    EXPECT_TRUE(batch->Ranges().IsEmpty()) << "the class table leaves out the only view";
    // Starts at 1 because one of the changes has already removed the first mesh.
    for (uint32_t id = 1; id < 4; ++id)
        scope.material->RemoveSurface(group.Get(), meshes[id].Get());
}

namespace
{
// Enough geometry that the workers' fill is still running when the caller goes on.
struct SlowSurfaceBatch
{
    // Together 300000 vertices of 32 bytes, about 9.6 million bytes to copy, and 900000 indices.
    static constexpr uint32_t kMeshes = 1500;
    static constexpr uint32_t kVertices = 200;

    explicit SlowSurfaceBatch(SurfaceTestScope& scope) : scope(scope)
    {
        std::mt19937 random(77);
        group = scope.material->CreateGroup(&key);
        for (uint32_t id = 0; id < kMeshes; ++id)
        {
            ExtrusionRef<SurfaceMesh> mesh = scope.material->CreateSurfaceMesh(material, group.Get(), SurfaceVertexFormat{nullptr, 32});
            std::vector<uint32_t> words(kVertices * 8, id);
            mesh->SetVertices(words.data(), kVertices);
            std::vector<uint16_t> indices(kVertices * 3);
            for (uint16_t& i : indices)
                i = uint16_t(random() % kVertices);
            mesh->SetIndices(indices.data(), uint32_t(indices.size()));
            // The boxes start at x 0 to 39 and end at 40 at most, inside the view that reaches to
            // 50. Every surface is therefore seen and the full index count is expected.
            mesh->SetBounds(fVector4(float(id % 40), 0, 0, 0), fVector4(float(id % 40) + 1.0f, 1, 1, 0));
            scope.material->AddSurface(group.Get(), mesh.Get());
            meshes.push_back(mesh);
        }
    }
    ~SlowSurfaceBatch()
    {
        // A test may have removed some surfaces already; those have no batch and are passed over.
        for (ExtrusionRef<SurfaceMesh>& mesh : meshes)
            if (mesh->Batch())
                scope.material->RemoveSurface(group.Get(), mesh.Get());
    }
    // Adds up all ranges whatever their mask, which equals what the view draws because only one
    // view is scheduled.
    static uint64_t RangeIndices(const SurfaceBatch& batch)
    {
        uint64_t n = 0;
        for (const SurfaceDrawRange& range : batch.Ranges())
            n += range.indexCount;
        return n;
    }

    SurfaceTestScope& scope;
    const ResourceReference material{"slow.FragmentMaterial", 13};
    int key = 0;
    ExtrusionRef<SurfaceGroup> group;
    std::vector<ExtrusionRef<SurfaceMesh>> meshes;
    const float lo[3] = {-1, -1, -1}, hi[3] = {50, 2, 2};
    // Members are initialised in the order of declaration: the corners come before the view, and
    // the view before the info that points to its volume. A copy of this struct would still point
    // to the original's view.
    BoxCullView view{lo, hi};
    const ExtrusionViewInfo info{&view.volume, 1u << 4, {0, 0, 0}};
};

// Declared after the material's scope and before the slow batch. The surfaces are thus removed
// while the workers still run, and the workers stop before the material is released.
struct SurfaceWorkers
{
    SurfaceWorkers()
    {
        EXPECT_TRUE(TaskScheduler::Init(4));
        TaskScheduler::SetAffinityMask(0);
    }
    ~SurfaceWorkers() { TaskScheduler::Shutdown(); }
};
} // namespace

// The render thread runs the clients' deliveries while its frame waits, so a change to a mesh or
// a batch can come while the batch's fill runs on a worker: it waits for the fill, which copies
// the meshes as they were (AddressSanitizer and ThreadSanitizer see the fill's reads otherwise).
TEST(SurfaceMaterial, ChangesToMeshesAndBatchesWaitForTheFillInFlight)
{
    SurfaceTestScope scope;
    SurfaceWorkers workers;
    SlowSurfaceBatch slow(scope);
    const uint64_t all = uint64_t(SlowSurfaceBatch::kMeshes) * SlowSurfaceBatch::kVertices * 3;
    // Each round makes one kind of change to every second mesh while the fill is in flight, then
    // restores those meshes for the next round.
    for (int change = 0; change < 4; ++change)
    {
        SCOPED_TRACE(change);
        scope.material->ScheduleCullAndFill(&slow.info, 1);
        // Taken before the changes, because the last round removes this mesh and its own batch
        // pointer is then null.
        SurfaceBatch* batch = slow.meshes[0]->Batch();
        ASSERT_TRUE(batch->TaskPending());
        std::vector<uint32_t> fewer(8 * 3, 0);
        for (uint32_t m = 0; m < SlowSurfaceBatch::kMeshes; m += 2)
        {
            SurfaceMesh& mesh = *slow.meshes[m];
            // Three vertices remain while the mesh's indices still go up to 199, so a fill reading
            // the mesh after this change would not match its old vertices.
            if (change == 0)
                mesh.SetVertices(fewer.data(), 3);
            else if (change == 1)
                mesh.SetIndices(nullptr, 0);
            else if (change == 2)
                mesh.SetBounds(fVector4(100, 100, 100, 0), fVector4(101, 101, 101, 0));
            else
                scope.material->RemoveSurface(slow.group.Get(), &mesh);
        }
        scope.material->EndFrame();
        EXPECT_FALSE(batch->TaskPending());
        // Half of the meshes have changed by now, yet the count must be the full 900000. Without
        // the wait, some of the 750 changed meshes could be missing from it.
        EXPECT_EQ(SlowSurfaceBatch::RangeIndices(*batch), all) << "the fill copied the meshes as they were when it was scheduled";
        // Put the changed meshes back as they were for the next change.
        std::vector<uint32_t> words(SlowSurfaceBatch::kVertices * 8, 0);
        // The contents are zeros and not the first values. Later rounds depend only on the counts,
        // 200 vertices and 600 indices, and on a box inside the view.
        std::vector<uint16_t> indices(SlowSurfaceBatch::kVertices * 3, 0);
        for (uint32_t m = 0; m < SlowSurfaceBatch::kMeshes; m += 2)
        {
            SurfaceMesh& mesh = *slow.meshes[m];
            mesh.SetVertices(words.data(), SlowSurfaceBatch::kVertices);
            mesh.SetIndices(indices.data(), uint32_t(indices.size()));
            mesh.SetBounds(fVector4(0, 0, 0, 0), fVector4(1, 1, 1, 0));
            // Only the round that removes surfaces leaves meshes without a batch; adding the
            // others again would put them in twice.
            if (!mesh.Batch())
                scope.material->AddSurface(slow.group.Get(), &mesh);
        }
    }
}

// The frame end counts a batch's ranges only after its fill ended.
TEST(SurfaceMaterial, TheFrameEndCountsTheRangesOfFinishedFills)
{
    SurfaceTestScope scope;
    SurfaceWorkers workers;
    SlowSurfaceBatch slow(scope);
    // The frame is driven through RenderObjectFrame here instead of the material, and the pending
    // task below shows that this call scheduled the fill.
    RenderObjectFrame::ViewsKnown(&slow.info, 1);
    ASSERT_TRUE(slow.meshes[0]->Batch()->TaskPending());
    RenderObjectFrame::FrameEnd();
    EXPECT_FALSE(slow.meshes[0]->Batch()->TaskPending());
    // One range per view mask: the single view's.
    EXPECT_EQ(RenderObjectFrame::LastFrameTotals().surfaceRanges, 1u);
    // The complete index count shows that the one range counted above holds all 1500 surfaces.
    EXPECT_EQ(SlowSurfaceBatch::RangeIndices(*slow.meshes[0]->Batch()), uint64_t(SlowSurfaceBatch::kMeshes) * SlowSurfaceBatch::kVertices * 3);
}
