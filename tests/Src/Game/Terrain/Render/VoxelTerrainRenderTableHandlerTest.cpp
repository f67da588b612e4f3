// The terrain kind's table handler: the apply step makes and destroys the terrains' render objects
// from lifetime records whose names outlive the spec, records release their package once applied,
// a removal before the first apply leaves nothing, and either side may go first at shutdown.
#include "Src/Game/Terrain/Render/VoxelTerrainRenderListener.h"
#include "Src/Game/Terrain/Render/VoxelTerrainRenderTableHandler.h"
#include "Src/Game/Terrain/World/VoxelTerrainLifetimeRecord.h"
#include "Src/Game/Terrain/World/VoxelTerrainObject.h"
#include "kestro/src/core/streaming/AssetPackage.h"
#include "render/views/RenderComponentTable.h"
#include "render/views/RenderHandleRecords.h"
#include "render/views/SceneGraphBackend.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

namespace Game::Terrain
{
namespace
{
// Remembers every name asked for, so a test sees what the render side read and when.
class TableHandlerTestMaterials final : public VoxelTerrainMaterialSource
{
public:
    FragmentMaterialReference Find(EntityID, const char* name, bool& loaded) override
    {
        asked.push_back(name);
        loaded = false;
        return FragmentMaterialReference(ResourceReference((std::string(name) + ":fgm").c_str(), 0u));
    }
    float SkirtExtent(EntityID, const char* skirt) override
    {
        asked.push_back(std::string("skirt:") + skirt);
        return 1024.0f;
    }
    std::vector<std::string> asked;
};

// A world's table and backend with the terrain kind's handler, applied on the calling thread.
struct TableHandlerScene
{
    explicit TableHandlerScene(VoxelTerrainRenderListener& listener)
    {
        backend.AttachToWorld(nullptr, &table, nullptr);
        records.Attach(&table, &backend, "terrain", listener.CreateTableHandler());
    }
    // The spec's names live in strings freed (and their bytes overwritten) before the apply step.
    uint32_t Add(EntityID entity, Resource::AssetPackage* package)
    {
        auto* terrain = new std::string("Grass");
        auto* rock = new std::string("Rock");
        auto* skirt = new std::string("Cliff");
        auto* pond = new std::string("Pond");
        const char* terrainNames[] = {terrain->c_str(), rock->c_str()};
        const char* skirtNames[] = {skirt->c_str()};
        VoxelTerrainSpec spec{};
        spec.heightSource = 2;
        spec.skirtResourceName = pond->c_str();
        spec.terrainMaterialNames = terrainNames;
        spec.terrainMaterialCount = 2;
        spec.skirtMaterialNames = skirtNames;
        spec.skirtMaterialCount = 1;
        uint32_t handle = ~0u;
        void* record = records.AddWithPayload(entity, sizeof(VoxelTerrainLifetimeRecord), alignof(VoxelTerrainLifetimeRecord), handle);
        EXPECT_NE(record, nullptr);
        if (record)
            ::new (record) VoxelTerrainLifetimeRecord(VoxelTerrainLifetimeRecord::Make(entity, spec, package, nullptr));
        for (std::string* s : {terrain, rock, skirt, pond})
        {
            s->assign(s->size(), 'x');
            delete s;
        }
        return handle;
    }
    void Apply() { backend.ApplyLifetimeDataAndUpdateMessages(); }

    RenderComponentTable table;
    SceneGraphBackend backend;
    RenderHandleRecords records;
};

Resource::AssetPackage* TableHandlerTestPackage() { return Resource::AssetPackage::Create(nullptr, nullptr, 0, nullptr); }
} // namespace

TEST(VoxelTerrainRenderTableHandler, TheApplyStepMakesAndDestroysRenderObjectsFromCopiedNames)
{
    TableHandlerTestMaterials materials;
    Resource::AssetPackage* package = TableHandlerTestPackage();
    ASSERT_NE(package, nullptr);
    {
        VoxelTerrainRenderListener listener(SurfaceMaterialDesc{}, &materials);
        TableHandlerScene scene(listener);
        const uint32_t a = scene.Add(EntityID(7), package);
        const uint32_t b = scene.Add(EntityID(8), nullptr);
        // Nothing of the render side runs before the apply step; the record holds the package.
        EXPECT_EQ(listener.RenderTotals().objects, 0u);
        EXPECT_TRUE(materials.asked.empty());
        EXPECT_EQ(package->RefCount(), 2);

        scene.Apply();
        EXPECT_EQ(listener.RenderTotals().objects, 2u);
        EXPECT_NE(listener.CoarseNoise(), nullptr);
        const std::vector<std::string> perTerrain = {"Grass", "Cliff", "skirt:Pond"};
        std::vector<std::string> expected = perTerrain;
        expected.insert(expected.end(), perTerrain.begin(), perTerrain.end());
        EXPECT_EQ(materials.asked, expected);
        EXPECT_FLOAT_EQ(listener.SkirtParameters(int32_t(a)).maskScale, 1.0f / 1024.0f);
        // The applied record gave its reference back; the render object keeps one.
        EXPECT_EQ(package->RefCount(), 2);

        scene.records.Remove(a);
        EXPECT_EQ(listener.RenderTotals().objects, 2u);
        scene.Apply();
        EXPECT_EQ(listener.RenderTotals().objects, 1u);
        EXPECT_EQ(package->RefCount(), 1);
        EXPECT_FLOAT_EQ(listener.SkirtParameters(int32_t(b)).maskScale, 1.0f / 1024.0f);

        // The last terrain takes the coarse noise with it.
        scene.records.Remove(b);
        scene.Apply();
        EXPECT_EQ(listener.RenderTotals().objects, 0u);
        EXPECT_EQ(listener.CoarseNoise(), nullptr);
        EXPECT_EQ(scene.backend.KindRecords(scene.backend.KindAt(0)), 0);
    }
    EXPECT_EQ(package->RefCount(), 1);
    package->Release();
}

TEST(VoxelTerrainRenderTableHandler, ARemovalBeforeTheFirstApplyLeavesNoRenderObject)
{
    TableHandlerTestMaterials materials;
    Resource::AssetPackage* package = TableHandlerTestPackage();
    ASSERT_NE(package, nullptr);
    {
        VoxelTerrainRenderListener listener(SurfaceMaterialDesc{}, &materials);
        TableHandlerScene scene(listener);
        const uint32_t a = scene.Add(EntityID(7), package);
        scene.records.Remove(a);
        scene.Apply();
        EXPECT_EQ(listener.RenderTotals().objects, 0u);
        EXPECT_EQ(listener.CoarseNoise(), nullptr);
        EXPECT_EQ(package->RefCount(), 1);
        // The handle comes back after the apply step and serves the next terrain.
        EXPECT_EQ(scene.Add(EntityID(9), nullptr), a);
        scene.Apply();
        EXPECT_EQ(listener.RenderTotals().objects, 1u);
    }
    package->Release();
}

TEST(VoxelTerrainRenderTableHandler, EitherSideMayGoFirstAtShutdown)
{
    TableHandlerTestMaterials materials;
    Resource::AssetPackage* package = TableHandlerTestPackage();
    ASSERT_NE(package, nullptr);
    {
        // The program's order: the terrain manager (and its listener) before the backend. A list
        // applied afterwards only releases its records.
        auto listener = std::make_unique<VoxelTerrainRenderListener>(SurfaceMaterialDesc{}, &materials);
        TableHandlerScene scene(*listener);
        const uint32_t a = scene.Add(EntityID(7), package);
        scene.Apply();
        const uint32_t b = scene.Add(EntityID(8), package);
        EXPECT_EQ(package->RefCount(), 3);
        auto* handler = static_cast<VoxelTerrainRenderTableHandler*>(scene.backend.FindHandler(scene.backend.KindAt(0)));
        ASSERT_NE(handler, nullptr);
        EXPECT_TRUE(handler->Linked());
        listener.reset();
        EXPECT_FALSE(handler->Linked());
        EXPECT_EQ(package->RefCount(), 2);
        scene.records.Remove(a);
        scene.records.Remove(b);
        scene.Apply();
        EXPECT_EQ(package->RefCount(), 1);
    }
    {
        // The backend first: the listener keeps its render objects and destroys them itself.
        auto listener = std::make_unique<VoxelTerrainRenderListener>(SurfaceMaterialDesc{}, &materials);
        {
            TableHandlerScene scene(*listener);
            scene.Add(EntityID(7), package);
            scene.Apply();
        }
        EXPECT_EQ(listener->RenderTotals().objects, 1u);
        EXPECT_EQ(package->RefCount(), 2);
        listener->UnlinkTableHandler();
        listener.reset();
        EXPECT_EQ(package->RefCount(), 1);
    }
    {
        // A manager shutting down unlinks the handler first: later records reach no listener.
        VoxelTerrainRenderListener listener(SurfaceMaterialDesc{}, &materials);
        TableHandlerScene scene(listener);
        listener.UnlinkTableHandler();
        scene.Add(EntityID(7), package);
        scene.Apply();
        EXPECT_EQ(listener.RenderTotals().objects, 0u);
        EXPECT_EQ(package->RefCount(), 1);
    }
    package->Release();
}

TEST(VoxelTerrainRenderTableHandler, ATableOutsideAWorldTakesNoPayload)
{
    RenderHandleRecords records;
    uint32_t handle = ~0u;
    EXPECT_EQ(records.AddWithPayload(EntityID(3), sizeof(VoxelTerrainLifetimeRecord), alignof(VoxelTerrainLifetimeRecord), handle),
              nullptr);
    EXPECT_EQ(handle, 0u);
    records.Remove(handle);
}
} // namespace Game::Terrain
