// The "WaterSurface" component: one surface per entity in the render system's water node, moved
// with the entity, its draw item handed to ordinary views only, and removals that keep the other
// surfaces in order.
#include "render/views/system/WaterSurfaceComponentManager.h"

#include "render/views/system/fRenderWaterNode.h"
#include "tests/render/views/system/RenderComponentWorldFixture.h"

#include <cmath>
#include <vector>

namespace
{
class WaterSurfaceComponent : public RenderComponentWorldFixture
{
protected:
    void SetUp() override
    {
        RenderComponentWorldFixture::SetUp();
        water = std::make_unique<WaterSurfaceComponentManager>();
        water->AttachRender(&table, backend.get());
        handler = dynamic_cast<WaterSurfaceRenderHandler*>(backend->FindHandler(water->RenderKind()));
        ASSERT_NE(handler, nullptr);
        StartWorld();
        node = dynamic_cast<fRenderWaterNode*>(renderSystem->WaterNode());
        ASSERT_NE(node, nullptr);
    }
    void TearDown() override
    {
        water.reset();
        RenderComponentWorldFixture::TearDown();
    }
    void Add(std::initializer_list<EntityID> entities, float radius = 0.0f)
    {
        Entity::NativeAddBatch batch;
        spec = {nullptr, radius};
        for (EntityID e : entities)
        {
            world.AddTransform(e, 0, float(e), 0.0f, 0.0f);
            batch.PushBack({e, &spec});
        }
        ASSERT_TRUE(water->AddComponentsToEntities(batch, nullptr));
    }
    void Remove(EntityID e)
    {
        fLiteArray<EntityID> list;
        list.PushBack(e);
        water->RemoveComponentFromEntities(list);
    }
    std::vector<uint32_t> Handles() const
    {
        std::vector<uint32_t> out;
        for (uint64_t i = 0; i < handler->SurfaceCount(); ++i)
            out.push_back(handler->HandleAt(i));
        return out;
    }

    WaterSurfaceSpec spec = {};
    std::unique_ptr<WaterSurfaceComponentManager> water;
    WaterSurfaceRenderHandler* handler = nullptr;
    fRenderWaterNode* node = nullptr;
};
}  // namespace

TEST_F(WaterSurfaceComponent, TwoAdditionRecordsForOneEntityMakeOneSurface)
{
    Add({1});
    Apply();
    ASSERT_EQ(handler->SurfaceCount(), 1u);
    EXPECT_EQ(node->SurfaceCount(), 1u);
    const uint32_t h = table.FindHandle(1);
    const fRenderWaterSurface* surface = handler->FindSurface(h);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->mode, 0u);
    EXPECT_EQ(surface->renderSide, &renderSideMarker);
    EXPECT_EQ(surface->lightBindings, lighting->LightBindings());

    // A second record for the same render object, in the same step and in a later one.
    const uint32_t twice[] = {h, h};
    handler->ApplyAdditions(twice, nullptr, fByteBuffer(), 2);
    EXPECT_EQ(handler->SurfaceCount(), 1u);
    EXPECT_EQ(node->SurfaceCount(), 1u);
    EXPECT_EQ(handler->FindSurface(h), surface);

    Move({{1, fVector3(4.0f, 5.0f, 6.0f, 0.0f)}});
    Apply();
    EXPECT_EQ(surface->Position()[0], 4.0f);
    EXPECT_EQ(surface->Position()[1], 5.0f);
    EXPECT_EQ(surface->Position()[2], 6.0f);
}

TEST_F(WaterSurfaceComponent, DrawItemsGoToOrdinaryViewsOnlyInTheirPass)
{
    Add({1, 2});
    Apply();
    SceneViewDrawLists lists[4];
    const SceneViewInfo infos[] = {
        {0x01, 0, 1, &lists[0]},     // a camera view
        {0x08, 0, 2, &lists[1]},     // a capture view
        {0x09, 0, 4, &lists[2]},     // a capture view with other bits
        {0x01, 0x20, 8, &lists[3]},  // a view without scene draws
    };
    backend->FrameViewsKnown(infos, 4);
    const fArray<SceneDrawListEntry>& drawn = lists[0].passes[fRenderWaterNode::kSurfacePass];
    ASSERT_EQ(drawn.Count(), 2u);
    for (uint64_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(drawn[i].item, &handler->SurfaceAt(i)->drawItem);
        EXPECT_EQ(drawn[i].sortKey, -1);
    }
    for (uint32_t v = 0; v < 4; ++v)
        for (uint32_t p = 0; p < SceneViewDrawLists::kPassCount; ++p)
        {
            if (v != 0 || p != fRenderWaterNode::kSurfacePass)
            {
                EXPECT_EQ(lists[v].passes[p].Count(), 0u) << "view " << v << " pass " << p;
            }
        }
}

TEST_F(WaterSurfaceComponent, RemovalFreesItsSurfaceAndKeepsTheOthersInOrder)
{
    Add({1, 2, 3, 4});
    Apply();
    const uint32_t h1 = table.FindHandle(1), h2 = table.FindHandle(2), h3 = table.FindHandle(3), h4 = table.FindHandle(4);
    ASSERT_EQ(Handles(), (std::vector<uint32_t>{h1, h2, h3, h4}));
    Remove(2);
    Apply();
    EXPECT_EQ(Handles(), (std::vector<uint32_t>{h1, h3, h4}));
    EXPECT_EQ(handler->FindSurface(h2), nullptr);
    EXPECT_EQ(node->SurfaceCount(), 3u);
    Remove(1);
    Apply();
    EXPECT_EQ(Handles(), (std::vector<uint32_t>{h3, h4}));
    EXPECT_EQ(node->SurfaceCount(), 2u);

    // The renderer's detach destroys the rest.
    backend->Deactivate();
    backend->FinalApplyAndDetach();
    EXPECT_EQ(handler->SurfaceCount(), 0u);
    EXPECT_EQ(node->SurfaceCount(), 0u);
}

// A surface covers the square around its entity's radius, its patch mesh built for that area
// before its first frame; a radius that is not a positive number keeps the mesh's own area.
TEST_F(WaterSurfaceComponent, TheRadiusSizesTheSurfacesArea)
{
    const WaterSurfaceMeshSettings defaults{};
    const struct
    {
        float radius, area[2];
        uint32_t tiles[2];
    } cases[] = {
        {35.0f, {70.0f, 70.0f}, {36, 36}},
        {0.5f, {1.0f, 1.0f}, {1, 1}},
        {0.0f, {defaults.areaSizeX, defaults.areaSizeZ}, {17, 25}},
        {-3.0f, {defaults.areaSizeX, defaults.areaSizeZ}, {17, 25}},
        {std::nanf(""), {defaults.areaSizeX, defaults.areaSizeZ}, {17, 25}},
        {INFINITY, {defaults.areaSizeX, defaults.areaSizeZ}, {17, 25}},
    };
    EntityID entity = 1;
    for (const auto& c : cases)
    {
        Add({entity}, c.radius);
        Apply();
        const fRenderWaterSurface* surface = handler->FindSurface(table.FindHandle(entity));
        ASSERT_NE(surface, nullptr) << c.radius;
        EXPECT_EQ(surface->meshSettings.areaSizeX, c.area[0]) << c.radius;
        EXPECT_EQ(surface->meshSettings.areaSizeZ, c.area[1]) << c.radius;
        ASSERT_NE(surface->Renderer(), nullptr);
        EXPECT_EQ(surface->Renderer()->TilesX(), c.tiles[0]) << c.radius;
        EXPECT_EQ(surface->Renderer()->TilesZ(), c.tiles[1]) << c.radius;
        EXPECT_EQ(surface->Renderer()->MeshBuilds(), c.area[0] == defaults.areaSizeX ? 1u : 2u) << c.radius;
        ++entity;
    }
}

// A surface draws with its simulator's maps while an ordinary view's camera is within the
// simulated distance of its area (the end distance and the blend width, 250 by default); a capture
// view near it does not count.
TEST_F(WaterSurfaceComponent, TheMapsAreDrawnWhileAnOrdinaryViewSeesTheSimulatedSea)
{
    Add({1});
    Apply();
    const fRenderWaterSurface* surface = handler->FindSurface(table.FindHandle(1));
    ASSERT_NE(surface, nullptr);
    const float* p = surface->Position();
    const float edge = surface->meshSettings.areaSizeX * 0.5f;
    const struct
    {
        uint16_t flags;
        float offset[3];
        bool maps;
    } cases[] = {
        {0x01, {0.0f, 10.0f, 0.0f}, true},           {0x01, {edge + 249.0f, 0.0f, 0.0f}, true},
        {0x01, {edge + 251.0f, 0.0f, 0.0f}, false},  {0x01, {0.0f, 0.0f, 1000.0f}, false},
        {0x08, {0.0f, 10.0f, 0.0f}, false},
    };
    for (const auto& c : cases)
    {
        SceneViewDrawLists lists;
        SceneViewInfo info = {c.flags, 0, 1, &lists};
        for (int k = 0; k < 3; ++k)
            info.position[k] = p[k] + c.offset[k];
        backend->FrameViewsKnown(&info, 1);
        EXPECT_EQ(surface->drawsMaps, c.maps) << c.flags << " at " << c.offset[0] << ", " << c.offset[1] << ", " << c.offset[2];
    }
}
