// The "EnvironmentCapture" component: a probe per entity in the cube-map pass node, the capture
// views built at Enable with their scene passes in cube-face passes, the two capture targets the
// world's environment binders read, the views' effect level, and a driving probe that moves both
// targets.
#include "render/views/system/EnvironmentCaptureComponentManager.h"

#include "render/views/system/CubeMapPassNode.h"
#include "tests/render/views/system/RenderComponentWorldFixture.h"

#include <algorithm>
#include <new>

namespace
{
// Runs the component manager in the render world of the base fixture and checks what its render
// handler leaves in the cube-map pass node and in the lighting binders. SetUp attaches the manager
// before the world starts, then keeps the handler and the node, which the tests read directly. The
// probe test sends adds, moves and removals through the manager and the world, and calls Apply
// before it checks their effect. The last test needs no world: it calls a static decision function
// on a bare target.
class EnvironmentCaptureComponent : public RenderComponentWorldFixture
{
protected:
    void SetUp() override
    {
        RenderComponentWorldFixture::SetUp();
        captures = std::make_unique<EnvironmentCaptureComponentManager>();
        captures->AttachRender(&table, backend.get());
        handler = dynamic_cast<EnvironmentCaptureRenderHandler*>(backend->FindHandler(captures->RenderKind()));
        ASSERT_NE(handler, nullptr);
        // Started only once the manager is attached, so that the activation reaches its handler;
        // the tests rely on the views existing without an Enable of their own.
        StartWorld();
        node = dynamic_cast<CubeMapPassNode*>(renderSystem->CubeMapPassNode());
        ASSERT_NE(node, nullptr);
    }
    void TearDown() override
    {
        // The manager was given pointers to the fixture's table and back end, so it goes before
        // the base tear-down runs.
        captures.reset();
        RenderComponentWorldFixture::TearDown();
    }
    void Add(EntityID e, uint8_t drives)
    {
        // The id doubles as a coordinate, so entities 1 and 2 start apart while the last
        // coordinate is 0; the probe test tells a moved target by that last coordinate.
        world.AddTransform(e, 0, float(e), 0.0f, 0.0f);
        const EnvironmentCaptureSpec spec{nullptr, drives};
        Entity::NativeAddBatch batch;
        // The batch entry holds the spec's address, so the spec has to stay alive until the add
        // call below returns.
        batch.PushBack({e, &spec});
        ASSERT_TRUE(captures->AddComponentsToEntities(batch, nullptr));
    }
    // Compares addresses: a node counts as held only if it is the same object.
    static bool Holds(const fArray<fRenderNode*>& nodes, const fRenderNode* n)
    {
        return std::find(nodes.begin(), nodes.end(), n) != nodes.end();
    }
    static bool HoldsBinder(const fRenderView* view, const fShaderParameterBinder* b)
    {
        return std::find(view->shaderBinders.begin(), view->shaderBinders.end(), b) != view->shaderBinders.end();
    }

    std::unique_ptr<EnvironmentCaptureComponentManager> captures;
    // Borrowed pointers, looked up in SetUp and not freed here.
    EnvironmentCaptureRenderHandler* handler = nullptr;
    CubeMapPassNode* node = nullptr;
};
}  // namespace

TEST_F(EnvironmentCaptureComponent, CaptureViewsBuiltAtEnableHoldTheirScenePassesInCubeFacePasses)
{
    // The world activated with the render system's nodes built: the views exist.
    ASSERT_TRUE(handler->ViewsBuilt());
    // Asserted rather than expected, because the loop below uses this count to index both views
    // and passes.
    ASSERT_EQ(handler->ViewCount(), node->ViewCount());
    ASSERT_EQ(node->Passes().Count(), node->ViewCount());
    for (uint64_t i = 0; i < handler->ViewCount(); ++i)
    {
        SCOPED_TRACE(i);
        MainView* view = handler->View(i);
        CubeFacePass* pass = handler->Pass(i);
        const CameraRenderPayload& d = view->Description();
        EXPECT_EQ(d.width, int32_t(node->CaptureSize()));
        EXPECT_EQ(d.height, int32_t(node->CaptureSize()));
        EXPECT_EQ(d.useDepthPrePass, 1);
        EXPECT_EQ(d.viewFlag, 0) << "capture views are not composited";
        EXPECT_TRUE(view->MainRenderViewFlags() & 8u);
        EXPECT_TRUE(view->active);
        EXPECT_EQ(pass->View(), view->MainRenderView());
        EXPECT_EQ(pass->Root(), view->RootNode());
        EXPECT_FALSE(view->RootNode()->Flags() & fRenderNode::kEnabled) << "the root runs only through its pass";
        // Some of the four slots may be null, so the passes are counted as they are found. The
        // count is then the pre-pass's index: with three scene passes the list has four nodes and
        // the pre-pass is number 3.
        uint64_t scenePasses = 0;
        for (uint32_t s = 0; s < 4; ++s)
            if (fRenderPassNode* scene = view->ScenePass(s))
            {
                EXPECT_TRUE(Holds(pass->Nodes(), scene)) << s;
                ++scenePasses;
            }
        ASSERT_NE(view->PrePassNode(), nullptr);
        EXPECT_EQ(pass->Nodes().Count(), scenePasses + 1);
        EXPECT_EQ(pass->Nodes()[scenePasses], view->PrePassNode()) << "the pre-pass comes after the scene passes";
        EXPECT_TRUE(pass->Started());
        EXPECT_STREQ(pass->Binder(0)->Name(), "c_envmapDiffuseTexture");
        EXPECT_STREQ(pass->Binder(1)->Name(), "c_envmapSpecularTexture");
        // The view has to hold the pass's own binder objects: the pass sets their texture for the
        // target it is given, and a separate binder in the view would not see the change.
        EXPECT_TRUE(HoldsBinder(view->MainRenderView(), pass->Binder(0)));
        EXPECT_TRUE(HoldsBinder(view->MainRenderView(), pass->Binder(1)));
        EXPECT_EQ(pass->Camera(), &view->camera) << "the face cameras reach the view's own camera";
    }
    CubeCaptureTarget* first = handler->Target(0);
    CubeCaptureTarget* second = handler->Target(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->source, nullptr);
    // The second target takes the first one's cube as its environment, and its higher priority
    // value puts it behind the first when faces are given out.
    EXPECT_EQ(second->source, first);
    EXPECT_EQ(first->modes[0], 0u);
    EXPECT_EQ(first->modes[1], 1u);
    EXPECT_EQ(second->modes[0], 1u);
    EXPECT_EQ(second->modes[1], 1u);
    EXPECT_EQ(first->priority, 0u);
    EXPECT_EQ(second->priority, 1u);
    // At one face a frame, a target needs six frames to fill its cube.
    EXPECT_EQ(first->facesPerFrame, 1u);
    EXPECT_EQ(second->facesPerFrame, 1u);
    EXPECT_TRUE(node->facesRendered);
    ASSERT_NE(first->texture.Texture(), nullptr);
    // The binders point at the texture member inside the target, diffuse at the first and specular
    // at the second, so they must not keep these pointers once the targets are gone.
    EXPECT_EQ(lighting->DiffuseMapBinder()->texture, &first->texture);
    EXPECT_EQ(lighting->SpecularMapBinder()->texture, &second->texture);

    // A second Enable makes nothing.
    handler->Enable();
    EXPECT_EQ(handler->ViewCount(), node->ViewCount());
    EXPECT_EQ(node->Passes().Count(), node->ViewCount());
    EXPECT_EQ(node->Targets().Count(), 2u);

    // Each frame asks for both targets' update once.
    handler->FrameUpdate();
    handler->FrameUpdate();
    // Two updates for two targets could have queued four entries; each target is held once, the
    // first ahead of the second.
    ASSERT_EQ(node->UpdateQueue().Count(), 2u);
    EXPECT_EQ(node->UpdateQueue()[0], first);
    EXPECT_EQ(node->UpdateQueue()[1], second);
}

TEST_F(EnvironmentCaptureComponent, DisableTakesEverythingDownAndLeavesTheBindersEmpty)
{
    // Without views to begin with, the zero counts below would prove nothing.
    ASSERT_TRUE(handler->ViewsBuilt());
    handler->Disable();
    EXPECT_FALSE(handler->ViewsBuilt());
    EXPECT_EQ(handler->ViewCount(), 0u);
    EXPECT_EQ(node->Passes().Count(), 0u);
    EXPECT_EQ(node->Targets().Count(), 0u);
    // The child list is circular, so it is empty when the head's next link leads back to the head
    // itself.
    EXPECT_EQ(node->Children().head.next, &node->Children().head) << "the views' roots left the node";
    EXPECT_EQ(lighting->DiffuseMapBinder()->texture, nullptr);
    EXPECT_EQ(lighting->SpecularMapBinder()->texture, nullptr);
    // Disable without views built does nothing; the binders stay empty until the next Enable.
    handler->Disable();
    // No targets exist at this point, so a frame update has nothing to request and must leave the
    // binders alone.
    handler->FrameUpdate();
    EXPECT_EQ(lighting->DiffuseMapBinder()->texture, nullptr);
    handler->Enable();
    ASSERT_TRUE(handler->ViewsBuilt());
    // The target is asked for again because Disable emptied the node's target list; a pointer kept
    // from before would not do.
    EXPECT_EQ(lighting->DiffuseMapBinder()->texture, &handler->Target(0)->texture);

    // The world's deactivation disables it and leaves the render system's lists.
    backend->Deactivate();
    EXPECT_FALSE(handler->ViewsBuilt());
    // Releasing the global nodes ends the use of the node pointer kept in SetUp. They are created
    // again to show that the handler does not build its views in answer.
    renderSystem->ReleaseGlobalNodes();
    renderSystem->CreateGlobalNodes(nullptr);
    EXPECT_FALSE(handler->ViewsBuilt()) << "no longer a client";
}

TEST_F(EnvironmentCaptureComponent, LevelOfCaptureViewsIsOneBelow)
{
    // Level 0 is the edge case: it stays 0, where taking one from an unsigned 0 would wrap round
    // to 4294967295.
    const struct
    {
        uint32_t level;
        int32_t expected;
    } cases[] = {{3, 2}, {1, 0}, {0, 0}};
    for (const auto& c : cases)
    {
        handler->SetLevel(c.level);
        for (uint64_t i = 0; i < handler->ViewCount(); ++i)
        {
            // The level is held twice, signed in the view and unsigned in its render view, and
            // both have to change together.
            EXPECT_EQ(handler->View(i)->effectLevel, c.expected) << c.level;
            EXPECT_EQ(handler->View(i)->MainRenderView()->qualityLevel, uint32_t(c.expected)) << c.level;
        }
    }
}

TEST_F(EnvironmentCaptureComponent, ProbesFollowTheirEntitiesAndADrivingProbeMovesBothTargets)
{
    Add(1, 0);
    Add(2, 1);
    Apply();
    ASSERT_EQ(handler->ProbeCount(), 2u);
    CubeCaptureTarget* still = handler->FindProbe(table.FindHandle(1));
    CubeCaptureTarget* driving = handler->FindProbe(table.FindHandle(2));
    ASSERT_NE(still, nullptr);
    ASSERT_NE(driving, nullptr);
    EXPECT_EQ(driving->drivesGlobal, 1);
    EXPECT_EQ(node->Probes().Count(), 2u);

    // A second record for a render object that has a probe makes none.
    const uint32_t again = table.FindHandle(1);
    fByteBuffer payload;
    // The buffer gives an offset, not a pointer, so the record is built in place at Data() plus
    // that offset, and the handler gets the same offset to find it.
    const uint64_t offset = payload.AllocAligned(sizeof(CubeCaptureProbePayload), 8);
    ::new (payload.Data() + offset) CubeCaptureProbePayload{};
    handler->ApplyAdditions(&again, &offset, payload, 1);
    EXPECT_EQ(handler->ProbeCount(), 2u);
    EXPECT_EQ(node->Probes().Count(), 2u);

    Move({{1, fVector3(1.0f, 2.0f, 3.0f, 0.0f)}});
    Apply();
    EXPECT_EQ(still->position[2], 3.0f);
    // The driving probe has not moved yet and started with 0 here, so a 3 would have come from the
    // wrong probe.
    EXPECT_EQ(handler->Target(0)->position[2], 0.0f) << "a probe that does not drive moves no target";

    Move({{2, fVector3(7.0f, 8.0f, 9.0f, 0.0f)}});
    Apply();
    for (CubeCaptureTarget* t : {driving, handler->Target(0), handler->Target(1)})
    {
        EXPECT_EQ(t->position[0], 7.0f);
        EXPECT_EQ(t->position[1], 8.0f);
        EXPECT_EQ(t->position[2], 9.0f);
    }

    fLiteArray<EntityID> gone;
    gone.PushBack(1);
    captures->RemoveComponentFromEntities(gone);
    Apply();
    EXPECT_EQ(handler->ProbeCount(), 1u);
    EXPECT_EQ(handler->FindProbe(again), nullptr);
    EXPECT_EQ(node->Probes().Count(), 1u);
    // The count alone would also pass if the wrong probe had been removed, so the one left is
    // checked by address.
    EXPECT_EQ(node->Probes()[0], driving);
}

TEST(EnvironmentCaptureDue, ATargetIsCapturedAgainWhenItMovedOrItsLastCaptureIsOld)
{
    using H = EnvironmentCaptureRenderHandler;
    struct Case
    {
        // Being queued outweighs the other inputs: such a target is not due even if it was never
        // requested before or has moved.
        bool queued;
        // The age is the frame less the last request, and the limit is inclusive: after a request
        // in frame 10, frame 10 + kRecaptureFrames - 1 is too early and the next one is due.
        uint64_t lastRequest, frame;
        float moved;
        bool due;
    } const cases[] = {
        {false, H::kNeverRequested, 1, 0.0f, true},
        {true, H::kNeverRequested, 1, 0.0f, false},
        {false, 10, 11, 0.0f, false},
        {false, 10, 10 + H::kRecaptureFrames - 1, 0.0f, false},
        {false, 10, 10 + H::kRecaptureFrames, 0.0f, true},
        {false, 10, 11, 0.5f, true},
        {true, 10, 11, 0.5f, false},
    };
    for (const Case& c : cases)
    {
        CubeCaptureTarget t;
        t.updateRequested = c.queued;
        // Both positions start at the same non-zero value, so a distance taken from the origin
        // instead of from the last capture would make the unmoved cases due. The next line then
        // parts them by 0 or 0.5 in another coordinate.
        t.position[2] = t.capturePosition[2] = 4.0f;
        t.position[1] += c.moved;
        EXPECT_EQ(H::CaptureDue(t, c.lastRequest, c.frame), c.due)
            << c.queued << " " << c.lastRequest << " " << c.frame << " " << c.moved;
    }
}
