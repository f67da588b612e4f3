// The "WaterSurface" component: one surface per entity in the render system's water node, moved
// with the entity, its draw item handed to ordinary views only, and removals that keep the other
// surfaces in order.
#include "render/views/system/WaterSurfaceComponentManager.h"

#include "render/views/system/fRenderWaterNode.h"
#include "tests/render/views/system/RenderComponentWorldFixture.h"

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
    void Add(std::initializer_list<EntityID> entities)
    {
        Entity::NativeAddBatch batch;
        const char* spec = nullptr;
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
