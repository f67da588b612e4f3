// The terrains' render listener: random mesh and decal update sequences against a model of the
// surfaces they must leave (vertex bytes, indices, bounds, cleared and released meshes, decal
// surfaces only for loaded materials), draw groups of 64, the coarse noise against an independent
// evaluation of its noise, and the skirt's mask scale.
#include "Src/Game/Terrain/Render/VoxelTerrainRenderListener.h"
#include "Src/Game/Terrain/World/VoxelTerrainDecalMeshManager.h"
#include "Src/Game/Terrain/World/VoxelTerrainMeshManager.h"
#include "Src/Game/Terrain/World/VoxelTerrainObject.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/device/f3dInputLayout.h"
#include "render/device/f3dSurface.h"
#include "render/device/f3dTexture.h"
#include "tests/render/device/DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace Game::Terrain
{
namespace
{
// Feeds the terrains' render listener hand-built updates and compares what it then reports with
// values worked out separately by the tests. A test announces meshes by id, attaches buffers to
// those ids and lists releases, applies the update to a terrain's handle, drops the update, and
// only then queries surfaces, counts or groups. ListenerTestScope holds the symbol table, material
// source, pools and listener in an order that lets each outlive its users. Terrains are added and
// removed on one side, while applying updates and DestroyRemoved belong to the render side, which
// the last test runs on a thread of its own.
class ListenerTestBuffer final : public VoxelMeshBuffer
{
public:
    // Needs at least one vertex, since the indices are drawn modulo the vertex count. Without
    // colours the attribute array stays empty, and Attributes() then returns null.
    ListenerTestBuffer(std::mt19937& random, uint32_t vertices, uint32_t triangles, bool colours)
    {
        for (uint32_t v = 0; v < vertices; ++v)
        {
            // Quarter steps from 0 to 249.75 are exact in a float, so positions can be compared
            // byte for byte.
            for (int a = 0; a < 3; ++a)
                positions.push_back(float(random() % 1000) * 0.25f);
            normals.push_back(random());
            if (colours)
                attributes.push_back(random());
        }
        for (uint32_t i = 0; i < triangles * 3; ++i)
            indices.push_back(uint16_t(random() % vertices));
    }
    const float* Positions() const override { return positions.data(); }
    const uint32_t* Normals() const override { return normals.data(); }
    const uint32_t* Attributes() const override { return attributes.empty() ? nullptr : attributes.data(); }
    // Counted from the normals, which hold one entry per vertex; positions holds three.
    uint64_t VertexCount() const override { return normals.size(); }
    const uint16_t* Indices() const override { return indices.data(); }
    uint64_t IndexCount() const override { return indices.size(); }

    std::vector<float> positions;
    std::vector<uint32_t> normals, attributes;
    std::vector<uint16_t> indices;

protected:
    // The buffer deletes itself, so it must come from new and must not be touched once its last
    // reference is gone.
    void ReleaseToPool() override { delete this; }
};

// Materials whose names begin with "Loaded" are in memory.
class ListenerTestMaterials final : public VoxelTerrainMaterialSource
{
public:
    // Returns a reference whether or not the material counts as loaded; only the flag differs.
    // "LoadedPath" sets it, "MissingPath" clears it.
    FragmentMaterialReference Find(EntityID, const char* name, bool& loaded) override
    {
        loaded = std::strncmp(name, "Loaded", 6) == 0;
        std::string key = std::string(name) + ":fgm";
        return FragmentMaterialReference(ResourceReference(key.c_str(), 0u));
    }
    // Zero stands for a skirt without an extent of its own, including a null name; the skirt scale
    // test expects 1/8192 for those and 1/2048 for "Pond".
    float SkirtExtent(EntityID, const char* skirt) override { return skirt && std::strcmp(skirt, "Pond") == 0 ? 2048.0f : 0.0f; }
};

// Ties the global symbol table to a scope, so that a SymbolHandle can be made from text while the
// scope lives.
struct ListenerTestSymbols
{
    ListenerTestSymbols() { SymbolTable::CreateGlobal(); }
    ~ListenerTestSymbols() { SymbolTable::ReleaseGlobal(); }
};

struct ListenerTestScope
{
    ListenerTestScope() : pools(new VoxelTerrainMeshPools(16, 16)) {}
    // The listener goes before the collecting loop, because surfaces it still held would keep
    // their materials in the global list. The loop stops after eight passes, and the expectation
    // then reports whatever is left, so a leaked reference fails the test that caused it.
    ~ListenerTestScope()
    {
        pools->Release();
        listener.reset();
        // The renderers die with their last reference; the render clean-up collects them.
        for (int frame = 0; frame < 8 && !SurfaceMaterial::GlobalList().Owners().IsEmpty(); ++frame)
            SurfaceMaterial::GlobalList().CollectDead();
        EXPECT_TRUE(SurfaceMaterial::GlobalList().Owners().IsEmpty());
    }
    VoxelTerrainMeshUpdate* NewMeshUpdate() { return new VoxelTerrainMeshUpdate(pools); }
    // The entity is 100 plus the handle, so the two numbers cannot be mistaken for each other. Two
    // terrain materials and one skirt material are named.
    void AddTerrain(int32_t handle, int32_t heightSource = 0, const char* skirt = nullptr)
    {
        // Static, because the spec carries only pointers to these arrays, and they stay valid
        // after this call returns.
        static const char* const kTerrainNames[] = {"Grass", "Rock"};
        static const char* const kSkirtNames[] = {"Skirt"};
        VoxelTerrainSpec spec{};
        spec.heightSource = heightSource;
        spec.skirtResourceName = skirt;
        spec.terrainMaterialNames = kTerrainNames;
        spec.terrainMaterialCount = 2;
        spec.skirtMaterialNames = kSkirtNames;
        spec.skirtMaterialCount = 1;
        listener->AddTerrain(handle, EntityID(100 + handle), spec);
    }

    ListenerTestSymbols symbols;  // the decal material names; made first, released last
    ListenerTestMaterials materials;
    VoxelTerrainMeshPools* pools;
    // Declared after the materials, whose address it is given: members are built in this order and
    // destroyed in reverse, so the source outlives the listener.
    std::unique_ptr<VoxelTerrainRenderListener> listener =
        std::make_unique<VoxelTerrainRenderListener>(SurfaceMaterialDesc{}, &materials);
};

// What one terrain surface should hold. A fresh entry has no vertices or indices, which is also
// what an announced but unfilled surface must report.
struct ModelTerrainSurface
{
    uint32_t kind = 0;
    // Position in bytes 0 to 11, normal in 12 to 15, attribute in 16 to 19.
    std::vector<uint8_t> vertices;  // 20 bytes each
    std::vector<uint16_t> indices;
    float boundsMin = 0, boundsMax = 0;
};
// What one decal surface should hold. Its data is tracked even when the material is not loaded,
// although no surface is then expected to compare it with.
struct ModelDecalSurface
{
    bool drawn = false;  // its material was loaded
    std::vector<uint8_t> vertices;  // 24 bytes each
    std::vector<uint16_t> indices;
};
} // namespace

TEST(VoxelTerrainRenderListener, RandomMeshAndDecalUpdatesLeaveTheModelsSurfaces)
{
    ListenerTestScope scope;
    scope.AddTerrain(3);
    // A fixed seed, so a failing step comes back on the next run of the same build.
    std::mt19937 random(77);
    std::map<uint64_t, ModelTerrainSurface> terrain;
    std::map<uint64_t, ModelDecalSurface> decals;
    // Shared by terrain and decal meshes and only ever raised, so a released id is not announced
    // again as new and the two maps have no id in common.
    uint64_t nextId = 1;
    const char* const kDecalMaterials[] = {"LoadedPath", "MissingPath", "LoadedBounds"};
    for (int step = 0; step < 120; ++step)
    {
        if (random() % 2)
        {
            VoxelTerrainMeshUpdate* u = scope.NewMeshUpdate();
            for (uint32_t n = random() % 4; n > 0; --n)
            {
                // About one time in three the lowest live id is announced again, possibly with the
                // other kind. The rest take a fresh id.
                const uint64_t id = random() % 3 == 0 && !terrain.empty() ? terrain.begin()->first : nextId++;
                const uint32_t kind = random() % 2;
                u->newMeshes.PushBack(VoxelTerrainNewMesh{id, kind});
                // An id already announced keeps its surface and kind.
                terrain.emplace(id, ModelTerrainSurface{kind});
            }
            // Gathered after the announcements, so a buffer may be aimed at a mesh announced in
            // this same update.
            std::vector<uint64_t> ids;
            for (auto& [id, s] : terrain)
                ids.push_back(id);
            for (uint32_t n = ids.empty() ? 0 : random() % 4; n > 0; --n)
            {
                // At most three ids are used per step over 120 steps, so 999999 is never
                // announced. A buffer sent to it must change nothing, hence the early continue
                // below.
                const uint64_t id = random() % 5 == 0 ? 999999 : ids[random() % ids.size()];
                const bool empty = random() % 6 == 0;
                // The order in which these random arguments are evaluated is left to the compiler.
                // That does no harm, as the model copies what the buffer really holds instead of
                // predicting it. A null buffer, about one in six, stands for cleared geometry.
                ListenerTestBuffer* b = empty ? nullptr : new ListenerTestBuffer(random, random() % 30 + 1, random() % 20 + 1, random() % 3 != 0);
                const float lo = float(random() % 100);
                u->meshes.PushBack(VoxelTerrainMeshEntry{id, fVector4(lo, 0, 0, 0), fVector4(lo + 5, 1, 1, 0), b});
                auto it = terrain.find(id);
                if (it == terrain.end())
                    continue;
                ModelTerrainSurface& s = it->second;
                // The model is replaced, not appended to, so when one update names an id twice the
                // later entry wins. The zero fill matters for buffers without colours: bytes 16 to
                // 19 of each vertex must then be zero.
                s.vertices.assign(b ? b->VertexCount() * 20 : 0, 0);
                s.indices = b ? b->indices : std::vector<uint16_t>();
                for (uint64_t v = 0; b && v < b->VertexCount(); ++v)
                {
                    // Vertex 2, for example, takes floats 6 to 8 of the positions and lands at
                    // bytes 40 to 51.
                    std::memcpy(&s.vertices[v * 20], &b->positions[v * 3], 12);
                    std::memcpy(&s.vertices[v * 20 + 12], &b->normals[v], 4);
                    if (!b->attributes.empty())
                        std::memcpy(&s.vertices[v * 20 + 16], &b->attributes[v], 4);
                }
                s.boundsMin = lo;
                s.boundsMax = lo + 5;
            }
            // Releases come last in the model, so a mesh filled and released by one update must be
            // gone afterwards. The same id can be drawn twice; the second erase does nothing, and
            // the listener must put up with the repeat too.
            for (uint32_t n = ids.empty() ? 0 : random() % 3; n > 0; --n)
            {
                const uint64_t id = ids[random() % ids.size()];
                u->releasedMeshes.PushBack(id);
                terrain.erase(id);
            }
            // The model has already copied the buffers' contents, so nothing below depends on them
            // once the update is released.
            scope.listener->ApplyMeshUpdate(3, *u);
            u->Release();
        }
        else
        {
            VoxelTerrainDecalMeshUpdate* u = VoxelTerrainDecalMeshUpdate::Create();
            for (uint32_t n = random() % 3; n > 0; --n)
            {
                const uint64_t id = nextId++;
                const uint32_t m = random() % 3;
                VoxelTerrainDecalMeshUpdate::NewMesh entry{id, DecalTypeKey()};
                entry.material.name = SymbolHandle(kDecalMaterials[m]);
                u->newMeshes.PushBack(entry);
                // Index 1 is "MissingPath", the one name the material source reports as not
                // loaded.
                decals[id].drawn = m != 1;
            }
            std::vector<uint64_t> ids;
            for (auto& [id, s] : decals)
                ids.push_back(id);
            for (uint32_t n = ids.empty() ? 0 : random() % 4; n > 0; --n)
            {
                const uint64_t id = ids[random() % ids.size()];
                TerrainDecalMesh* mesh = random() % 5 == 0 ? nullptr : new TerrainDecalMesh();
                // The bound is drawn anew on every pass. It is never below 3, so a mesh gets at
                // least three vertices, and never above 14, so it gets at most fourteen. The index
                // loop below relies on the count not being zero.
                for (uint32_t v = 0; mesh && v < random() % 12 + 3; ++v)
                {
                    // Value-initialised, so the members not set here are zero and not leftover
                    // stack bytes when the vertices are compared.
                    TerrainDecalVertex vertex{};
                    vertex.position[0] = float(random() % 64);
                    vertex.normal = random();
                    vertex.klm[0] = uint16_t(random());
                    mesh->vertices.PushBack(vertex);
                }
                for (uint32_t i = 0; mesh && i < 6; ++i)
                    mesh->indices.PushBack(uint16_t(random() % mesh->vertices.Count()));
                u->meshes.PushBack(VoxelTerrainDecalMeshUpdate::MeshEntry{id, {0, 0, 0, 0}, {1, 1, 1, 0}, mesh});
                ModelDecalSurface& s = decals[id];
                // A null mesh empties the model, just as a null terrain buffer does, while the
                // decal itself remains.
                s.vertices.assign(mesh ? mesh->vertices.Count() * 24 : 0, 0);
                if (mesh && mesh->vertices.Count())
                    std::memcpy(s.vertices.data(), mesh->vertices.Data(), s.vertices.size());
                s.indices.assign(mesh ? mesh->indices.begin() : nullptr, mesh ? mesh->indices.end() : nullptr);
            }
            // As with terrain meshes, the release is modelled after the data, so it wins over a
            // mesh sent in the same update.
            if (!ids.empty() && random() % 3 == 0)
            {
                const uint64_t id = ids[random() % ids.size()];
                u->releasedMeshes.PushBack(id);
                decals.erase(id);
            }
            scope.listener->ApplyDecalUpdate(3, *u);
            u->Release();
        }

        // The whole state is checked after each step, not only what the step touched, so an update
        // that disturbs another surface is caught at once. Per-kind counts are built up along the
        // way for the totals.
        uint64_t kinds[2] = {};
        for (auto& [id, s] : terrain)
        {
            ++kinds[s.kind];
            const SurfaceMesh* mesh = scope.listener->TerrainSurface(3, id);
            ASSERT_NE(mesh, nullptr) << "step " << step << " id " << id;
            ASSERT_EQ(mesh->VertexCount() * 20, s.vertices.size());
            ASSERT_EQ(mesh->IndexCount(), s.indices.size());
            // Empty geometry is settled by the counts above; skipping it keeps possibly null
            // pointers out of memcmp.
            if (!s.vertices.empty())
            {
                ASSERT_EQ(std::memcmp(mesh->Vertices(), s.vertices.data(), s.vertices.size()), 0) << "step " << step;
            }
            if (!s.indices.empty())
            {
                ASSERT_EQ(std::memcmp(mesh->Indices(), s.indices.data(), s.indices.size() * 2), 0);
            }
            // Bounds are compared only where there is geometry. A surface announced but never
            // filled, or cleared by a null buffer, is not held to any.
            if (!s.vertices.empty() || !s.indices.empty())
            {
                ASSERT_EQ(mesh->boundsMin.X(), s.boundsMin);
            }
        }
        uint64_t drawnDecals = 0;
        for (auto& [id, s] : decals)
        {
            const SurfaceMesh* mesh = scope.listener->DecalSurface(3, id);
            // Works both ways: a loaded material must have produced a surface, and a missing one
            // must not have.
            ASSERT_EQ(mesh != nullptr, s.drawn) << "decal " << id;
            drawnDecals += s.drawn;
            if (!mesh)
                continue;
            ASSERT_EQ(mesh->VertexCount() * 24, s.vertices.size());
            ASSERT_EQ(mesh->IndexCount(), s.indices.size());
            if (!s.vertices.empty())
            {
                ASSERT_EQ(std::memcmp(mesh->Vertices(), s.vertices.data(), s.vertices.size()), 0);
            }
        }
        // The totals cover all terrains, but this scope has just one, so they must equal the
        // model's own counts.
        const VoxelTerrainRenderTotals totals = scope.listener->RenderTotals();
        ASSERT_EQ(totals.surfaces[0], kinds[0]);
        ASSERT_EQ(totals.surfaces[1], kinds[1]);
        ASSERT_EQ(totals.decalSurfaces, drawnDecals);
        // Kind 1 is the skirt here, so the per-terrain count for that kind has to match kinds[1].
        ASSERT_EQ(scope.listener->Totals(3, kVoxelTerrainMeshSkirt).meshes, kinds[1]);
    }
}

TEST(VoxelTerrainRenderListener, SurfacesShareDrawGroupsOfSixtyFour)
{
    struct Case
    {
        uint32_t meshes;
        uint64_t groups;
    };
    // The expected number is the mesh count divided by 64, rounded up: 64 fills one group exactly,
    // 65 opens a second and 129 a third.
    for (const Case c : {Case{64, 1}, Case{65, 2}, Case{129, 3}})
    {
        ListenerTestScope scope;
        scope.AddTerrain(1);
        VoxelTerrainMeshUpdate* u = scope.NewMeshUpdate();
        for (uint32_t id = 1; id <= c.meshes; ++id)
            u->newMeshes.PushBack(VoxelTerrainNewMesh{id, 0});
        scope.listener->ApplyMeshUpdate(1, *u);
        u->Release();
        EXPECT_EQ(scope.listener->RenderTotals().groups, c.groups) << c.meshes;
        // Id 64 is the last to fit in group 0. The highest id must be in the last group: 65 in
        // group 1, 129 in group 2.
        EXPECT_EQ(scope.listener->SurfaceGroupIndex(1, 64, false), 0);
        EXPECT_EQ(scope.listener->SurfaceGroupIndex(1, c.meshes, false), int32_t(c.groups - 1));
    }
    // A released surface frees its place: once the current group is full, the first group with
    // room takes the next one.
    ListenerTestScope scope;
    scope.AddTerrain(1);
    VoxelTerrainMeshUpdate* u = scope.NewMeshUpdate();
    // Fills two groups exactly, then the release of id 5 leaves one hole in group 0 while group 1
    // stays full.
    for (uint32_t id = 1; id <= 128; ++id)
        u->newMeshes.PushBack(VoxelTerrainNewMesh{id, 0});
    u->releasedMeshes.PushBack(5);
    scope.listener->ApplyMeshUpdate(1, *u);
    u->Release();
    u = scope.NewMeshUpdate();
    u->newMeshes.PushBack(VoxelTerrainNewMesh{500, 0});
    scope.listener->ApplyMeshUpdate(1, *u);
    u->Release();
    // Mesh 500 must take that hole. Had a new group been opened instead, its index would be 2 and
    // the group count 3.
    EXPECT_EQ(scope.listener->SurfaceGroupIndex(1, 500, false), 0);
    EXPECT_EQ(scope.listener->RenderTotals().groups, 2u);
}

TEST(VoxelTerrainRenderListener, UpdatesKeepAnnouncedSurfacesAndSkipUnknownTerrains)
{
    ListenerTestScope scope;
    scope.AddTerrain(2);
    std::mt19937 random(5);
    VoxelTerrainMeshUpdate* u = scope.NewMeshUpdate();
    u->newMeshes.PushBack(VoxelTerrainNewMesh{7, 0});
    u->meshes.PushBack(VoxelTerrainMeshEntry{7, fVector4(0, 0, 0, 0), fVector4(1, 1, 1, 0), new ListenerTestBuffer(random, 4, 2, true)});
    scope.listener->ApplyMeshUpdate(2, *u);
    // The same update for a handle without a render object changes nothing.
    scope.listener->ApplyMeshUpdate(9, *u);
    u->Release();
    const SurfaceMesh* first = scope.listener->TerrainSurface(2, 7);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(scope.listener->TerrainSurface(9, 7), nullptr);
    // Announcing the id again keeps the surface and its data.
    u = scope.NewMeshUpdate();
    // Announced with kind 1 this time. The count for kind 0 below must still be 1, which shows
    // that the first kind holds.
    u->newMeshes.PushBack(VoxelTerrainNewMesh{7, 1});
    scope.listener->ApplyMeshUpdate(2, *u);
    u->Release();
    // The same address as before, so the surface was not rebuilt, and its four vertices are still
    // there.
    EXPECT_EQ(scope.listener->TerrainSurface(2, 7), first);
    EXPECT_EQ(first->VertexCount(), 4u);
    EXPECT_EQ(scope.listener->Totals(2, 0).meshes, 1u);
    // An empty buffer clears the geometry but keeps the surface.
    u = scope.NewMeshUpdate();
    u->meshes.PushBack(VoxelTerrainMeshEntry{7, fVector4(0, 0, 0, 0), fVector4(0, 0, 0, 0), nullptr});
    scope.listener->ApplyMeshUpdate(2, *u);
    u->Release();
    // Started at 1 so that the zeros checked below must have been written by Counts.
    uint64_t vertices = 1, indices = 1;
    EXPECT_TRUE(scope.listener->Counts(2, 7, vertices, indices));
    EXPECT_EQ(vertices, 0u);
    EXPECT_EQ(indices, 0u);
    // A removed terrain's surfaces go with the next delivery; its updates are skipped at once.
    scope.listener->RemoveTerrain(2);
    // False straight after the removal, before DestroyRemoved has run.
    EXPECT_FALSE(scope.listener->Counts(2, 7, vertices, indices));
    EXPECT_EQ(scope.listener->RenderTotals().objects, 0u);
    scope.listener->DestroyRemoved();
}

// The render core's 3D noise computed again from its construction in double precision: one
// xorshift32 stream (seed 0 as 1) over the three octaves; each gradient a unit vector from two
// uniform draws u = min((x - 1) 2^-32, 0.99999994): phi = 2 pi u - pi, z = 2v - 1, theta = acos z,
// (sin phi sin theta, cos phi sin theta, cos theta); lattice 8, quintic fade.
TEST(VoxelTerrainRenderListener, CoarseNoiseEqualsAnIndependentEvaluation)
{
    auto next = [](uint32_t& x) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    // The state is never 0, so the subtraction cannot wrap: a state of 1 gives 0. The largest
    // state would give about 0.9999999998, which the cap lowers to 0.99999994.
    auto uniform = [&](uint32_t& state) { return std::min(double(next(state) - 1u) / 4294967296.0, 0.99999994); };
    struct Reference
    {
        std::vector<double> g[3];  // 512 x 3 per octave
    };
    auto build = [&](uint32_t seed) {
        Reference r;
        // Zero is a fixed point of xorshift, so a zero seed would yield nothing but zeros.
        uint32_t state = seed ? seed : 1u;
        const double pi = 3.14159265358979323846;
        // The state runs on from one octave to the next and each gradient takes two draws, phi
        // before theta. Swapping the draws or reseeding per octave would change every later
        // gradient.
        for (auto& octave : r.g)
            for (int i = 0; i < 512; ++i)
            {
                const double phi = uniform(state) * 2.0 * pi - pi;
                const double theta = std::acos(2.0 * uniform(state) - 1.0);
                octave.push_back(std::sin(phi) * std::sin(theta));
                octave.push_back(std::cos(phi) * std::sin(theta));
                octave.push_back(std::cos(theta));
            }
        return r;
    };
    auto fade = [](double t) { return t * t * t * (t * (t * 6 - 15) + 10); };
    // Sums three octaves at frequencies 0.25, 0.5 and 1 with weights 1, 0.9 and 0.81, then divides
    // by their total of 2.71. Across 32 texels the first octave spans 32 x 0.25 = 8 cells, exactly
    // one lattice period, so the volume tiles without a seam.
    auto sample = [&](const Reference& r, double x, double y, double z) {
        double sum = 0, amplitude = 1, frequency = 0.25, total = 0;
        for (const auto& g : r.g)
        {
            const double p[3] = {x * frequency, y * frequency, z * frequency};
            int c[3];
            double d[3];
            for (int a = 0; a < 3; ++a)
            {
                c[a] = int(std::floor(p[a]));
                d[a] = p[a] - c[a];
            }
            double value = 0;
            for (int k = 0; k < 8; ++k)
            {
                // The three bits of k pick one of the cell's eight corners: k = 5 is the corner at
                // x + 1, y, z + 1.
                const int o[3] = {k & 1, (k >> 1) & 1, k >> 2};
                // The mask wraps the lattice: from cell 7 the next corner is 8 & 7 = 0. Gradients
                // are stored with x running fastest, then y, then z.
                const int index = ((c[0] + o[0]) & 7) + 8 * (((c[1] + o[1]) & 7) + 8 * ((c[2] + o[2]) & 7));
                double dot = 0, weight = 1;
                for (int a = 0; a < 3; ++a)
                {
                    dot += g[index * 3 + a] * (d[a] - o[a]);
                    // The eight weights sum to 1. A coordinate halfway through the cell fades to
                    // exactly 0.5, so both sides count equally.
                    weight *= o[a] ? fade(d[a]) : 1 - fade(d[a]);
                }
                value += dot * weight;
            }
            sum += value * amplitude;
            total += amplitude;
            amplitude *= 0.9;
            frequency *= 2;
        }
        return sum / total;
    };
    VoxelTerrainCoarseNoise noise;
    VoxelTerrainCoarseNoise::Build(noise);
    // The byte of a texel in which each noise is found: the first noise is in byte 2 and the third
    // in byte 0, while the second and fourth keep their own places.
    const int kLane[4] = {2, 1, 0, 3};
    for (int n = 0; n < 4; ++n)
    {
        const Reference r = build(VoxelTerrainCoarseNoise::kSeeds[n]);
        int worst = 0;
        for (int z = 0; z < 32; ++z)
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x)
                {
                    // Sampled at texel centres. At whole coordinates the third octave would fall
                    // on lattice points, where gradient noise is zero, and add nothing. The result
                    // is moved from -1..1 to 0..1, clamped and truncated: a noise of 0 gives
                    // 127.5, stored as 127.
                    const double unit = std::min(1.0, std::max(0.0, sample(r, x + 0.5, y + 0.5, z + 0.5) * 0.5 + 0.5));
                    const int expected = int(unit * 255.0);
                    const int got = noise.levels[0][((z * 32 + y) * 32 + x) * 4 + kLane[n]];
                    worst = std::max(worst, std::abs(got - expected));
                }
        // Single against double precision may cross one truncation step.
        EXPECT_LE(worst, 1) << "noise " << n + 1;
    }
    // Each mip texel is the mean of the eight below it, truncated.
    for (uint32_t l = 1; l < VoxelTerrainCoarseNoise::kLevels; ++l)
    {
        const uint32_t edge = 32 >> l;
        // Four bytes per texel: level 1 has an edge of 16, hence 16 x 16 x 16 x 4 = 16384 bytes.
        ASSERT_EQ(noise.levels[l].Count(), uint64_t(edge) * edge * edge * 4);
        for (uint32_t c = 0; c < 4; ++c)
        {
            uint32_t sum = 0;
            // The finer level has twice the edge, so for level 1 the rows are 32 texels long and k
            // = 7 reads texel (1 x 32 + 1) x 32 + 1 = 1057. The eight texels read are those under
            // the level's first texel, in each of its four lanes.
            for (uint32_t k = 0; k < 8; ++k)
                sum += noise.levels[l - 1][((uint64_t((k >> 2)) * edge * 2 + ((k >> 1) & 1)) * edge * 2 + (k & 1)) * 4 + c];
            EXPECT_NEAR(int(noise.levels[l][c]), int(sum / 8), 1) << "level " << l;
        }
    }
    // Four bytes are a single texel, so the chain must run all the way down to an edge of 1.
    EXPECT_EQ(noise.levels[VoxelTerrainCoarseNoise::kLevels - 1].Count(), 4u);
}

TEST(VoxelTerrainRenderListener, CoarseNoiseLivesWithTheTerrainsAndSkirtScaleFollowsTheSkirt)
{
    ListenerTestScope scope;
    EXPECT_EQ(scope.listener->CoarseNoise(), nullptr);
    scope.AddTerrain(1);
    scope.AddTerrain(2, 2, "Pond");
    scope.AddTerrain(3, 2, "Elsewhere");
    ASSERT_NE(scope.listener->CoarseNoise(), nullptr);
    // A copy, because the noise it is taken from is destroyed further down, before the comparison.
    const std::vector<uint8_t> first(scope.listener->CoarseNoise()->levels[0].begin(), scope.listener->CoarseNoise()->levels[0].end());
    // The mask scale is one over the skirt's extent. Terrain 1 names no skirt and "Elsewhere" has
    // an extent of zero, so both expect 8192 in its place.
    EXPECT_FLOAT_EQ(scope.listener->SkirtParameters(1).maskScale, 1.0f / 8192.0f);
    EXPECT_FLOAT_EQ(scope.listener->SkirtParameters(2).maskScale, 1.0f / 2048.0f);
    EXPECT_FLOAT_EQ(scope.listener->SkirtParameters(3).maskScale, 1.0f / 8192.0f);
    EXPECT_FLOAT_EQ(scope.listener->SkirtParameters(2).maskOffset, 0.5f);
    scope.listener->RemoveTerrain(1);
    scope.listener->RemoveTerrain(2);
    // Terrain 3 still needs the noise, so removing two of the three must not drop it.
    EXPECT_NE(scope.listener->CoarseNoise(), nullptr);
    scope.listener->RemoveTerrain(3);
    // The last terrain's surfaces still use it until the render side destroys them.
    EXPECT_NE(scope.listener->CoarseNoise(), nullptr);
    scope.listener->DestroyRemoved();
    EXPECT_EQ(scope.listener->CoarseNoise(), nullptr);
    scope.AddTerrain(4);
    ASSERT_NE(scope.listener->CoarseNoise(), nullptr);
    // The noise is built anew for terrain 4 and must equal the first, byte for byte: its seeds are
    // fixed and carry no state over from the earlier build.
    EXPECT_TRUE(std::equal(first.begin(), first.end(), scope.listener->CoarseNoise()->levels[0].begin()));
    scope.listener->DestroyRemoved();
}
// On the recording device the volume is made with its whole chain, each level holding the
// built texels row by row and slice by slice.
TEST(VoxelTerrainRenderListener, CoarseNoiseTextureHoldsEveryLevel)
{
    RecordingDeviceScope device;
    ASSERT_NE(device.device, nullptr);
    VoxelTerrainCoarseNoise noise;
    VoxelTerrainCoarseNoise::Build(noise);
    f3dTexture* texture = VoxelTerrainCoarseNoise::CreateTexture(device.device, noise);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->MipCount(), VoxelTerrainCoarseNoise::kLevels);
    for (uint32_t l = 0; l < VoxelTerrainCoarseNoise::kLevels; ++l)
    {
        f3dSurface* surface = texture->GetSurface(uint8_t(l));
        ASSERT_NE(surface, nullptr);
        const f3dLockedRect rect = surface->Lock();
        ASSERT_NE(rect.data, nullptr);
        const uint32_t edge = 32 >> l;
        bool same = true;
        // Compared one row at a time because the locked surface has its own row and depth pitches,
        // which need not equal the tightly packed edge x 4 bytes of the built levels.
        for (uint32_t z = 0; z < edge; ++z)
            for (uint32_t y = 0; y < edge; ++y)
                same = same && std::memcmp(static_cast<const uint8_t*>(rect.data) + uint64_t(z) * rect.depthPitch + uint64_t(y) * rect.rowPitch,
                                           &noise.levels[l][(uint64_t(z) * edge + y) * edge * 4], edge * 4) == 0;
        // Unlocked and released before the expectation, so each level's surface is given back
        // whatever the outcome.
        surface->Unlock();
        surface->Release();
        EXPECT_TRUE(same) << "level " << l;
    }
    texture->Release();

    // A listener on the device makes the volume and its surfaces' layouts on the render side,
    // before its first surface, and binds the volume to the skirt's parameters.
    ListenerTestScope scope;
    SurfaceMaterialDesc desc;
    desc.device = device.device;
    // Replaces the scope's listener, which was made without a device.
    scope.listener = std::make_unique<VoxelTerrainRenderListener>(desc, &scope.materials);
    scope.AddTerrain(1);
    // Adding a terrain must not create the texture by itself; it may appear only with the first
    // update applied.
    EXPECT_EQ(scope.listener->CoarseNoiseTexture(), nullptr);
    VoxelTerrainMeshUpdate* u = scope.NewMeshUpdate();
    u->newMeshes.PushBack(VoxelTerrainNewMesh{1, 0});
    scope.listener->ApplyMeshUpdate(1, *u);
    u->Release();
    VoxelTerrainDecalMeshUpdate* d = VoxelTerrainDecalMeshUpdate::Create();
    VoxelTerrainDecalMeshUpdate::NewMesh decal{2, DecalTypeKey()};
    // The name has to be one the source reports as loaded, or there would be no decal surface
    // whose layout could be checked.
    decal.material.name = SymbolHandle("LoadedPath");
    d->newMeshes.PushBack(decal);
    scope.listener->ApplyDecalUpdate(1, *d);
    d->Release();
    ASSERT_NE(scope.listener->CoarseNoiseTexture(), nullptr);
    EXPECT_EQ(scope.listener->SkirtParameters(1).coarseNoise, scope.listener->CoarseNoiseTexture());
    const SurfaceMesh* mesh = scope.listener->TerrainSurface(1, 1);
    const SurfaceMesh* decalMesh = scope.listener->DecalSurface(1, 2);
    ASSERT_TRUE(mesh && decalMesh && mesh->Format().layout && decalMesh->Format().layout);
    // The strides equal the 20 and 24 bytes per vertex that the random update test assumes for
    // terrain and decal surfaces.
    EXPECT_EQ(mesh->Format().layout->totalSize, 20u);
    EXPECT_EQ(decalMesh->Format().layout->totalSize, 24u);
    scope.listener.reset();
}
namespace
{
// Records what the listener asks to build; a build itself finds no materials (no context).
class ListenerArrayMaterials final : public VoxelTerrainMaterialSource
{
public:
    // Everything counts as loaded here, so no outcome below depends on a material's name.
    FragmentMaterialReference Find(EntityID, const char* name, bool& loaded) override
    {
        loaded = true;
        return FragmentMaterialReference(ResourceReference((std::string(name) + ":fgm").c_str(), 0u));
    }
    bool BuildTextureArrays(EntityID entity, fMaterialTextureArrayBinder& set, const char* const* materials,
                            uint32_t materialCount, const char* const* parameters, uint32_t parameterCount) override
    {
        // Each request becomes one string of entity, materials, parameter count and first
        // parameter, as in "102:SkirtGrass,SkirtRock:1:pSkirtDiffuseArrayTexture". It reads
        // parameters[0], so a request must name at least one parameter.
        std::string call = std::to_string(entity) + ":";
        for (uint32_t i = 0; i < materialCount; ++i)
            call += std::string(i ? "," : "") + materials[i];
        call += ":" + std::to_string(parameterCount) + ":" + parameters[0];
        calls.push_back(call);
        return set.Build(nullptr, materials, materialCount, parameters, parameterCount);
    }
    std::vector<std::string> calls;
};
} // namespace

// A terrain naming two materials of a kind gets one binder over that kind's texture arrays, which
// every terrain surface carries; the arrays are built on the render side, never inside a device
// frame (left to a later update), once. A terrain naming one material of each kind binds none.
TEST(VoxelTerrainRenderListener, TextureArraysAreBuiltOutsideTheDeviceFrameForTerrainsOfTwoMaterials)
{
    RecordingDeviceScope device;
    ASSERT_NE(device.device, nullptr);
    ListenerTestSymbols symbols;
    ListenerArrayMaterials materials;
    // Declared outside the inner block, so the pools outlast the listener, which dies at the
    // block's end. Only then can the materials be collected.
    VoxelTerrainMeshPools* pools = new VoxelTerrainMeshPools(16, 16);
    {
        SurfaceMaterialDesc desc;
        desc.device = device.device;
        VoxelTerrainRenderListener listener(desc, &materials);
        static const char* const kFour[] = {"Grass", "Rock", "Sand", "Dirt"};
        static const char* const kTwo[] = {"SkirtGrass", "SkirtRock"};
        static const char* const kOne[] = {"Only"};
        struct Case
        {
            // Terrain arrays add five parameters to the binder and skirt arrays one, each only
            // when that kind has two or more materials: handle 1 gets 5, handle 2 gets 1, handle 3
            // gets 5 + 1 = 6 and handle 4 none.
            int32_t handle;
            const char* const* terrain;
            uint32_t terrainCount;
            const char* const* skirt;
            uint32_t skirtCount;
            uint64_t parameters;  // of the binder; 0: no binder
        } cases[] = {{1, kFour, 4, kOne, 1, 5}, {2, kOne, 1, kTwo, 2, 1}, {3, kFour, 2, kTwo, 2, 6}, {4, kOne, 1, kOne, 1, 0}};
        for (const Case& c : cases)
        {
            VoxelTerrainSpec spec{};
            spec.terrainMaterialNames = c.terrain;
            spec.terrainMaterialCount = c.terrainCount;
            spec.skirtMaterialNames = c.skirt;
            spec.skirtMaterialCount = c.skirtCount;
            listener.AddTerrain(c.handle, EntityID(100 + c.handle), spec);
        }
        auto update = [&](int32_t handle, uint64_t id) {
            VoxelTerrainMeshUpdate* u = new VoxelTerrainMeshUpdate(pools);
            // The kind follows the id's parity, so ids 1 and 3 are skirt meshes and id 2 is a
            // terrain mesh.
            u->newMeshes.PushBack(VoxelTerrainNewMesh{id, uint32_t(id % 2)});
            listener.ApplyMeshUpdate(handle, *u);
            u->Release();
        };
        // Between BeginFrame and EndFrame each terrain gets its first surface, which must work
        // while the array builds are held back.
        ASSERT_TRUE(device.device->BeginFrame());
        for (const Case& c : cases)
            update(c.handle, 1);
        device.device->EndFrame();
        EXPECT_TRUE(materials.calls.empty()) << "nothing is built inside a device frame";
        for (const Case& c : cases)
        {
            const VoxelTerrainTextureArrayBinder* binder = listener.TextureArrays(c.handle);
            // The binder must already exist although nothing is built yet, because surfaces made
            // inside the frame have to carry it.
            ASSERT_EQ(binder != nullptr, c.parameters != 0) << c.handle;
            if (binder)
            {
                EXPECT_EQ(const_cast<VoxelTerrainTextureArrayBinder*>(binder)->GetCount(), c.parameters) << c.handle;
                EXPECT_FALSE(binder->Built()) << c.handle;
            }
            // For handle 4 both sides are null: with no arrays, its surfaces carry no binder.
            EXPECT_EQ(listener.TerrainSurface(c.handle, 1)->InstanceBinder(), binder) << c.handle;
        }
        // The first update for each handle is free to build, being outside the frame; the second
        // must not ask again, or the list below would hold more than four calls.
        for (const Case& c : cases)
        {
            update(c.handle, 2);
            update(c.handle, 3);
        }
        // Handle 3 appears twice, once per kind with the terrain arrays first, and handle 4 not at
        // all.
        const std::vector<std::string> expected = {"101:Grass,Rock,Sand,Dirt:5:pDiffuseArrayTexture",
                                                   "102:SkirtGrass,SkirtRock:1:pSkirtDiffuseArrayTexture",
                                                   "103:Grass,Rock:5:pDiffuseArrayTexture",
                                                   "103:SkirtGrass,SkirtRock:1:pSkirtDiffuseArrayTexture"};
        EXPECT_EQ(materials.calls, expected);
        for (const Case& c : cases)
        {
            if (const VoxelTerrainTextureArrayBinder* binder = listener.TextureArrays(c.handle))
            {
                // Built() reports that the build was carried out, not that textures were found;
                // the source passes a null context, so none are.
                EXPECT_TRUE(binder->Built()) << c.handle;
            }
            // Every surface of the terrain, made before or after the build, carries the same binder.
            EXPECT_EQ(listener.TerrainSurface(c.handle, 3)->InstanceBinder(), listener.TextureArrays(c.handle));
        }
    }
    pools->Release();
    // Runs after the listener is gone and while the device and the symbol table still exist, as
    // both are declared earlier in the test.
    for (int frame = 0; frame < 8 && !SurfaceMaterial::GlobalList().Owners().IsEmpty(); ++frame)
        SurfaceMaterial::GlobalList().CollectDead();
}

// The render side applies updates while the world's thread adds and removes terrains and reads the
// counts: every count read is one the listener held, and a removed terrain's surfaces go on the
// render side's next delivery.
TEST(VoxelTerrainRenderListener, ConcurrentCountsWhileTheRenderSideApplies)
{
    ListenerTestScope scope;
    scope.AddTerrain(1);
    // Set by the render thread after its last delivery and polled by the loop below, so it has to
    // be atomic.
    std::atomic<bool> applied{false};
    std::thread render([&] {
        std::mt19937 random(9);
        for (uint64_t round = 0; round < 300; ++round)
        {
            scope.listener->DestroyRemoved();
            // The rounds go to handles 1, 2 and 3 in turn. Handles 2 and 3 come and go on the
            // other thread, so some updates reach a terrain that is not there and must be skipped.
            const int32_t handle = int32_t(1 + round % 3);
            VoxelTerrainMeshUpdate* u = scope.NewMeshUpdate();
            u->newMeshes.PushBack(VoxelTerrainNewMesh{round + 1, uint32_t(round % 2)});
            u->meshes.PushBack(VoxelTerrainMeshEntry{round + 1, fVector4(0, 0, 0, 0), fVector4(1, 1, 1, 0),
                                                     new ListenerTestBuffer(random, 6, 3, true)});
            // Starts at round 5, which keeps the unsigned subtraction from reaching 0 or wrapping.
            // Round 6 goes to terrain 1 and releases id 2, which was sent to terrain 2.
            if (round > 4)
                u->releasedMeshes.PushBack(round - 4);
            scope.listener->ApplyMeshUpdate(handle, *u);
            u->Release();
        }
        scope.listener->DestroyRemoved();
        applied.store(true);
    });
    uint64_t reads = 0;
    // The reads go on until the render side is done, so that they overlap its work.
    for (int i = 0; i < 200 || !applied.load(); ++i)
    {
        // Handles 2 and 3 alternate: 2 is added at pass 0 and removed at 10, 3 is added at 20 and
        // removed at 30, then it starts over. i / 20 is the same at both points, so a removal
        // always names the handle just added.
        if (i % 20 == 0)
            scope.AddTerrain(2 + (i / 20) % 2);
        if (i % 20 == 10)
            scope.listener->RemoveTerrain(2 + (i / 20) % 2);
        const VoxelTerrainRenderTotals t = scope.listener->RenderTotals();
        uint64_t vertices = 0, indices = 0;
        for (uint64_t id = 1; id <= 300; ++id)
            if (scope.listener->Counts(1, id, vertices, indices))
            {
                // Each buffer has six vertices; zero is allowed because a surface may be seen
                // after its announcement but before its data arrives. Any other number would be a
                // torn read.
                EXPECT_TRUE(vertices == 6 || vertices == 0);
                ++reads;
            }
        EXPECT_LE(t.objects, 3u);
    }
    // Joined before the final checks, so these see the finished state and the thread no longer
    // uses the scope.
    render.join();
    EXPECT_GT(reads, 0u);
    // Terrain 1 took every third round's new mesh; the releases it was sent name other terrains' ids.
    EXPECT_EQ(scope.listener->Totals(1, 0).meshes + scope.listener->Totals(1, 1).meshes, 100u);
}
} // namespace Game::Terrain
