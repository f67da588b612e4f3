// The views' sky rows over the game's own node factories: a camera's view and every environment
// capture view draw their sky image in the setup nodes and composite it as the main render view's
// first node, into the view's colour (for a capture view the face its pass copies), with the
// world's diffuse environment map as the cube; the post chain draws no sky.
#include "render/atmosphere/fRenderAtmosphericsCompositeNode.h"
#include "render/atmosphere/fRenderAtmosphericsEnvironmentNode.h"
#include "render/post/PostEffectNodeFactory.h"
#include "render/post/PostSceneNodeFactory.h"
#include "render/views/CameraRenderPayload.h"
#include "render/views/system/CubeMapPassNode.h"
#include "render/views/system/EnvironmentCaptureComponentManager.h"
#include "render/views/system/SceneGraphViewSystem.h"
#include "tests/render/views/system/RenderComponentWorldFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
class AtmosphericsViewRows : public RenderComponentWorldFixture
{
protected:
    void AdoptFactories() override
    {
        renderSystem->AdoptEffectFactories(std::make_unique<PostSceneNodeFactory>(renderSystem.get()),
                                           std::make_unique<PostEffectNodeFactory>());
    }
    void SetUp() override
    {
        RenderComponentWorldFixture::SetUp();
        captures = std::make_unique<EnvironmentCaptureComponentManager>();
        captures->AttachRender(&table, backend.get());
        handler = dynamic_cast<EnvironmentCaptureRenderHandler*>(backend->FindHandler(captures->RenderKind()));
        ASSERT_NE(handler, nullptr);
        StartWorld();
    }
    void TearDown() override
    {
        captures.reset();
        RenderComponentWorldFixture::TearDown();
    }
    // The view's composite, checked to be its main render view's first node over its sky image
    // and the world's diffuse map.
    const fRenderAtmosphericsCompositeNode* Composite(const MainView& view) const
    {
        const auto* sky = dynamic_cast<const fRenderAtmosphericsEnvironmentNode*>(view.Node(MainViewNodeKind::kAtmosphericsLookup));
        const auto* composite = dynamic_cast<const fRenderAtmosphericsCompositeNode*>(view.Node(MainViewNodeKind::kAtmosphericsView));
        EXPECT_NE(sky, nullptr);
        EXPECT_NE(composite, nullptr);
        if (!sky || !composite)
            return nullptr;
        EXPECT_TRUE(sky->Flags() & fRenderNode::kEnabled) << "the sky image is drawn";
        EXPECT_EQ(composite->Cube(), lighting->DiffuseMapBinder()) << "the cube stands in for a missing sky image";
        const fRenderNodeList& children = view.MainRenderView()->Children();
        EXPECT_EQ(children.head.next->node, composite) << "the sky goes down before the scene's first pass";
        for (const fRenderNodeEntry* e = view.PostChain().GroupNode()->Children().head.next;
             e != &view.PostChain().GroupNode()->Children().head; e = e->next)
            EXPECT_EQ(dynamic_cast<const fRenderAtmosphericsCompositeNode*>(e->node), nullptr) << "the chain draws no sky";
        return composite;
    }

    std::unique_ptr<EnvironmentCaptureComponentManager> captures;
    EnvironmentCaptureRenderHandler* handler = nullptr;
};
}  // namespace

TEST_F(AtmosphericsViewRows, CameraAndCaptureViewsCompositeTheirSkyImageIntoTheirColourFirst)
{
    CameraRenderPayload payload;
    payload.viewFlag = 1;
    payload.SetCameraViewOptions();
    // The view system keeps the view.
    auto* view = dynamic_cast<MainView*>(views->CreateView(5, payload));
    ASSERT_NE(view, nullptr);
    const fRenderAtmosphericsCompositeNode* composite = Composite(*view);
    ASSERT_NE(composite, nullptr);
    EXPECT_EQ(composite->Frame().discs, payload.atmosphericsOptionB != 0);

    ASSERT_TRUE(handler->ViewsBuilt());
    ASSERT_GT(handler->ViewCount(), 0u);
    for (uint64_t i = 0; i < handler->ViewCount(); ++i)
    {
        SCOPED_TRACE(i);
        MainView* capture = handler->View(i);
        composite = Composite(*capture);
        ASSERT_NE(composite, nullptr);
        EXPECT_FALSE(composite->Frame().discs) << "no discs in the environment";
        EXPECT_EQ(composite->Environment(), capture->Node(MainViewNodeKind::kAtmosphericsLookup));
        ASSERT_NE(composite->outputTarget, nullptr);
        ASSERT_NE(capture->ViewColourTexture(), nullptr);
        EXPECT_EQ(composite->outputTarget->Target(), capture->ViewColourTexture());
        EXPECT_EQ(handler->Pass(i)->Texture(), capture->ViewColourTexture()->Texture()) << "the face the pass copies";
        EXPECT_EQ(int32_t(composite->Frame().viewWidth), capture->Description().width);
    }
}
