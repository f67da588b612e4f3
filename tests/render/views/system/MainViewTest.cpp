// A camera's main view: the node graph its payload asks for, the depth pre-pass it counts, the
// named targets of its frame graph at several sizes with and without multisampling, and the
// interface colours, output size, volume atmospherics and camera transform it keeps, and its
// output through the post-process chain, and the grid guides its grid messages draw.
#include "render/views/system/MainView.h"
#include "render/post/ForwardPlus/fRenderLightCullingNode.h"
#include "render/device/f3dxEffectPool.h"
#include "render/views/system/fRenderGrid.h"
#include "render/post/ScreenSpaceReflection/fRenderScreenSpaceReflectionNode.h"

#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dTexture.h"
#include "render/views/GridMessage.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "render/views/CameraScreenQueries.h"
#include "render/views/system/ViewCompositeNode.h"
#include "tests/core/world/MessagingTestSupport.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/device/DeviceTestSupport.h"
#include "tests/render/views/system/MainViewTestFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
// One letter per child: a recording node by kind, V a render view, P a pass node (with its bucket
// range), T a target node, C the post-process chain's group, ? anything else.
std::string MainViewChildren(const fRenderNode* node)
{
    std::string out;
    for (const fRenderNodeEntry* e = node->Children().head.next; e != &node->Children().head; e = e->next)
    {
        const fRenderNode* n = e->node;
        if (!out.empty())
            out += " ";
        if (const auto* r = dynamic_cast<const RecordingEffectNode*>(n))
        {
            static const char* const kNames[] = {"depth", "forward+", "ao", "reflection", "lookup", "volume", "atmospherics", "grid", "shadows"};
            out += kNames[size_t(r->Kind()) - size_t(RenderEffectNodeKind::kDepthBlit)];
            if (!(n->Flags() & fRenderNode::kEnabled))
                out += "(off)";
        }
        else if (dynamic_cast<const fRenderGrid*>(n))
            out += "grid";
        else if (const auto* p = dynamic_cast<const fRenderPassNode*>(n))
            out += "pass" + std::to_string(p->firstBucket) + "-" + std::to_string(p->lastBucket);
        else if (dynamic_cast<const fRenderView*>(n))
            out += "view";
        else if (dynamic_cast<const fRenderTargetNode*>(n))
            out += "target";
        else
            out += "group";
    }
    return out;
}

CameraRenderPayload CameraViewPayload()
{
    CameraRenderPayload p;
    p.viewFlag = 1;
    p.SetCameraViewOptions();
    return p;
}

// The payload of an environment capture's view.
CameraRenderPayload CaptureViewPayload(int32_t size)
{
    CameraRenderPayload p;
    p.zNear = 1.0f;
    p.zFar = 100.0f;
    p.viewOption = 1;
    p.fixedSize = 1;
    p.useDepthPrePass = 1;
    p.reducedQuality = 1;
    p.useAtmospherics = 1;
    p.atmosphericsOptionA = 1;
    p.atmosphericsOptionC = 1;
    p.atmosphericsOptionD = 4;
    p.width = p.height = size;
    p.colourFormat = 21;
    p.modelLodBias = 8;
    return p;
}

class MainViewFixture : public MainViewTestFixture
{
};
}  // namespace

TEST_F(MainViewFixture, ThePayloadPicksTheNodesAndTheirOrder)
{
    struct Case
    {
        const char* name;
        CameraRenderPayload payload;
        const char* root;
        const char* setup;
        const char* main;
        uint32_t clearMask;
    };
    CameraRenderPayload forwardPlus = CameraViewPayload();
    forwardPlus.viewOption = 1;
    CameraRenderPayload noGrid = CameraViewPayload();
    noGrid.useGrid = 0;
    CameraRenderPayload volumeOff = CameraViewPayload();
    volumeOff.volumeAtmosphericsQuality = 0;
    const Case cases[] = {
        {"camera", CameraViewPayload(), "view group view depth group",
         "ao reflection(off) lookup volume view", "atmospherics pass0-1 pass2-4 pass5-6 target grid pass7-7", 0xFF},
        {"forward-plus", forwardPlus, "view group view depth group",
         "forward+ ao reflection(off) lookup volume view",
         "atmospherics pass0-1 pass2-4 pass5-6 target target grid pass7-7", 0xFF},
        {"no grid, no pre-pass", noGrid, "group view depth group", "ao reflection(off) lookup volume view",
         "atmospherics pass0-1 pass2-4 pass5-6 target pass7-7", 0x3FF},
        {"volume quality 0", volumeOff, "view group view depth group",
         "ao reflection(off) lookup volume(off) view", "atmospherics pass0-1 pass2-4 pass5-6 target grid pass7-7", 0xFF},
        {"capture", CaptureViewPayload(64), "view group view depth group", "forward+ reflection(off) lookup",
         "atmospherics pass0-1 pass2-4 pass5-6 pass7-7", 0xFF},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        {
            MainView view(context, c.payload, nullptr, nullptr);
            EXPECT_EQ(MainViewChildren(view.RootNode()), c.root);
            EXPECT_EQ(MainViewChildren(view.SetupNodes()), c.setup);
            EXPECT_EQ(MainViewChildren(view.MainRenderView()), c.main);
            ASSERT_EQ(view.MainRenderView()->clearCount, 1u);
            EXPECT_EQ(view.MainRenderView()->clears[0].flags, c.clearMask);
            EXPECT_EQ(view.MainRenderView()->clears[0].colour, 0xFF000000u);
            // The views' model renderers skip the payload's levels (a capture view's 8).
            ASSERT_NE(view.MainRenderView()->Context(), nullptr);
            EXPECT_EQ(view.MainRenderView()->Context()->modelLodBias, uint32_t(c.payload.modelLodBias));
            EXPECT_EQ(MainViewChildren(&parent), "group");
            EXPECT_EQ(compositor.ViewCount(), c.payload.viewFlag ? 1u : 0u);
        }
        EXPECT_TRUE(parent.Children().IsEmpty());
        EXPECT_EQ(compositor.ViewCount(), 0u);
    }
}

TEST_F(MainViewFixture, ThePrePassLivesWhileItHasUsersAndDrawsNormalsWhileAnyAsks)
{
    CameraRenderPayload p = CameraViewPayload();
    p.useGrid = 0;
    MainView view(context, p, nullptr, nullptr);
    fRenderPass* depth = scene->pipeline.GetPassTable()->BuiltInPass(fRenderPassTable::kDepthPass);
    fRenderPass* normals = scene->pipeline.GetPassTable()->BuiltInPass(fRenderPassTable::kDepthNormalPass);
    EXPECT_EQ(view.PrePassView(), nullptr);
    view.AcquirePrePass(false, false);
    ASSERT_NE(view.PrePassView(), nullptr);
    EXPECT_EQ(view.PrePassView()->Pass(), depth);
    EXPECT_EQ(view.PrePassView()->clears[0].flags, 0x300u);
    EXPECT_EQ(view.MainRenderView()->clears[0].flags, 0xFFu);
    view.AcquirePrePass(false, true);
    ASSERT_NE(view.PrePassView(), nullptr);
    EXPECT_EQ(view.PrePassView()->Pass(), normals);
    EXPECT_EQ(view.PrePassView()->clears[0].flags, 0x301u);
    view.ReleasePrePass(false, true);
    EXPECT_EQ(view.PrePassView()->Pass(), depth);
    EXPECT_EQ(MainViewChildren(view.RootNode()), "view group view depth group");
    view.ReleasePrePass(false, false);
    EXPECT_EQ(view.PrePassView(), nullptr);
    EXPECT_EQ(view.MainRenderView()->clears[0].flags, 0x3FFu);
    view.ReleasePrePass(false, false);  // no users: nothing
    EXPECT_EQ(view.PrePassUsers(), 0);
}

TEST_F(MainViewFixture, TheFrameGraphDeclaresTheNamedTargets)
{
    struct Target
    {
        const char* name;
        uint32_t w, h, format, flags, mips, multisample;
        bool pinned;
    };
    struct Case
    {
        uint32_t w, h, multisample;
        uint32_t hizW, hizH, hizMips;
    };
    const Case cases[] = {{1280, 720, 0, 640, 384, 6}, {1280, 720, 4, 640, 384, 6}, {3, 3, 0, 2, 2, 1}, {100, 60, 2, 64, 32, 5}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " ms " + std::to_string(c.multisample));
        CameraRenderPayload p = CameraViewPayload();
        p.useScreenSpaceReflection = 1;
        p.multisampleLevel = int32_t(c.multisample);
        MainView view(context, p, nullptr, nullptr);
        view.active = 1;
        view.BuildFrameGraph(c.w, c.h);
        const uint32_t ms = c.multisample;
        std::vector<Target> expected = {
            {"ViewColour", c.w, c.h, 21, 2, 1, ms, false},
            {"ViewNormal", c.w, c.h, 35, 2, 1, ms, true},
            {"ViewDepth", c.w, c.h, 87, 1, 1, ms, false},
            {"MainViewNodeRefractionDistortion", c.w, c.h, 21, 2, 1, 0, false},
            {"MainViewNodeDepth", c.w, c.h, 16, 128, 1, 0, true},
            {"MainView_LinearDepth", c.w, c.h, 16, 128, 1, 0, true},
            {"MainView_HizLinearDepth", c.hizW, c.hizH, 11, 128, c.hizMips, 0, true},
            {"Reflection", c.w, c.h, 21, 130, 1, 0, true},
            {"Highlight_Mask", c.w, c.h, 35, 2, 1, 0, true},
        };
        if (ms != 0)
            expected.push_back({"MainViewNodeNormal", c.w, c.h, 35, 2, 1, 0, true});
        const fRenderTargetPool& pool = view.TargetPool();
        // Beside them the post-process chain's two ping-pong targets.
        EXPECT_EQ(pool.GetDeclarations().Size(), expected.size() + 2);
        for (const Target& t : expected)
        {
            SCOPED_TRACE(t.name);
            const fRenderTargetHandle* h = pool.GetDeclarations().Find(SymbolHandle(t.name));
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(h->desc.width, t.w);
            EXPECT_EQ(h->desc.height, t.h);
            EXPECT_EQ(h->desc.format, t.format);
            EXPECT_EQ(h->desc.flags, t.flags);
            EXPECT_EQ(h->desc.mips, t.mips);
            EXPECT_EQ(h->desc.multisample, t.multisample);
            const fRenderTargetSlot* slot = h->IsBound() ? pool.FindSlotRecord(h->slot) : nullptr;
            EXPECT_EQ(slot && slot->persistent, t.pinned);
        }
        // The scene passes draw into the view's colour and depth; without multisampling the main
        // render view resolves nothing; the pre-pass converts the depth.
        EXPECT_NE(view.MainRenderView()->colourTarget, nullptr);
        EXPECT_EQ(view.ScenePass(0)->colourTarget, view.MainRenderView()->colourTarget);
        EXPECT_EQ(view.MainRenderView()->resolveColour != nullptr, ms != 0);
        EXPECT_EQ(view.ScenePass(0)->resolveDepth, nullptr);
        ASSERT_NE(view.PrePassView(), nullptr);
        EXPECT_NE(view.PrePassView()->colourTarget, nullptr);

        // The scene colour copy never shares the colour's texture, frame after frame.
        for (int frame = 0; frame < 2; ++frame)
        {
            const fRenderTargetHandle* colour = pool.GetDeclarations().Find(SymbolHandle("ViewColour"));
            const fRenderTargetHandle* copy = pool.GetDeclarations().Find(SymbolHandle("MainViewNodeRefractionDistortion"));
            ASSERT_TRUE(colour->IsBound() && copy->IsBound());
            EXPECT_NE(colour->slot, copy->slot);
            view.FrameUpdate(fTransformQ{}, false, false);
        }

        view.ReleaseFrameGraph();
        view.active = 0;
        EXPECT_EQ(pool.GetDeclarations().Size(), expected.size() + 2);
        EXPECT_EQ(pool.GetSlots().Size(), 0u);
        EXPECT_EQ(view.MainRenderView()->colourTarget, nullptr);
    }
}

TEST_F(MainViewFixture, ResizingKeepsTheDeclarationsAndFollowsTheSize)
{
    MainView view(context, CameraViewPayload(), nullptr, nullptr);
    view.active = 1;
    view.BuildFrameGraph(1280, 720);
    const uint64_t declared = view.TargetPool().GetDeclarations().Size();
    view.Resize(100, 60);
    EXPECT_EQ(view.TargetPool().GetDeclarations().Size(), declared);
    const fRenderTargetHandle* hiz = view.TargetPool().GetDeclarations().Find(SymbolHandle("MainView_HizLinearDepth"));
    EXPECT_EQ(hiz->desc.width, 64u);
    EXPECT_EQ(hiz->desc.height, 32u);
    EXPECT_EQ(hiz->desc.mips, 5u);
    EXPECT_EQ(view.TargetPool().GetDeclarations().Find(SymbolHandle("ViewColour"))->desc.width, 100u);
    view.ReleaseFrameGraph();
    view.active = 0;
}

TEST_F(MainViewFixture, InterfaceColoursAreStoredLinearOneBytePerIndex)
{
    MainView view(context, CameraViewPayload(), nullptr, nullptr);
    view.SetUIColour(0xFFFFFFFFu, 0);
    view.SetUIColour(0x80FF0000u, 1);
    const uint32_t* words = view.PackedUIColours();
    EXPECT_EQ(words[0], 0x0000FFFFu);  // red: 255 in bytes 0 and 1
    EXPECT_EQ(words[1], 0x000000FFu);  // green: 0 for index 1
    EXPECT_EQ(words[2], 0x000000FFu);
    EXPECT_EQ(words[3], 0x000038FFu);  // alpha (128/255)^2.2 x 255 = 56
}

TEST_F(MainViewFixture, OutputSizeFollowsTheCornersOrTheFixedSize)
{
    fRenderTexture target(device, 21, 1280, 720, 6, 1);
    context.outputTarget = &target;
    CameraRenderPayload p = CameraViewPayload();
    MainView whole(context, p, nullptr, nullptr);
    uint32_t w = 0, h = 0;
    whole.GetOutputSize(&w, &h);
    EXPECT_EQ(w, 1280u);
    EXPECT_EQ(h, 720u);
    p.viewportMax[0] = 0.0f;
    MainView left(context, p, nullptr, nullptr);
    left.GetOutputSize(&w, &h);
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 720u);
    MainView capture(context, CaptureViewPayload(64), nullptr, nullptr);
    capture.GetOutputSize(&w, &h);
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 64u);
}

namespace
{
// The culling node itself for the forward-plus kind, the recording nodes for every other.
class MainViewCullingFactory final : public RenderEffectNodeFactory
{
public:
    fRenderNode* Create(RenderEffectNodeKind kind, const fArray<float>& parameters) override
    {
        if (kind == RenderEffectNodeKind::kForwardPlusLights)
            return new fRenderLightCullingNode(nullptr, nullptr);
        return RenderEffectNodeFactory::Create(kind, parameters);
    }
};

uint32_t MainViewForwardPlusBinders(const fRenderView* view)
{
    uint32_t n = 0;
    for (const fShaderParameterBinder* b : view->shaderBinders)
        if (const auto* named = dynamic_cast<const fParameterBinderBase*>(b))
            n += std::string(named->Name()).rfind("g_forwardPlus", 0) == 0 ? 1 : 0;
    return n;
}
} // namespace

// A camera view's draws read its culling node's lists through the node's globals, again after a
// resize; a capture view's faces draw through its scene passes with face cameras its culling never
// sees, so its draws take the constants' nearest lights and hold none of the lists' globals.
TEST_F(MainViewFixture, OnlyACameraViewsDrawsReadItsForwardPlusLists)
{
    MainViewCullingFactory factory;
    context.effects = &factory;
    CameraRenderPayload culling = CameraViewPayload();
    culling.viewOption = 1;
    MainView camera(context, culling, nullptr, nullptr);
    MainView capture(context, CaptureViewPayload(64), nullptr, nullptr);
    capture.MainRenderView()->SetFlagBits(fRenderNode::kCaptureView);
    for (MainView* view : {&camera, &capture})
    {
        ASSERT_NE(dynamic_cast<fRenderLightCullingNode*>(view->Node(MainViewNodeKind::kForwardPlusLights)), nullptr);
        view->active = 1;
        view->BuildFrameGraph(64, 64);
    }
    // Without light buffers the node's three value globals.
    EXPECT_EQ(MainViewForwardPlusBinders(camera.MainRenderView()), 3u);
    EXPECT_EQ(MainViewForwardPlusBinders(capture.MainRenderView()), 0u);
    camera.Resize(128, 96);
    capture.Resize(128, 96);
    EXPECT_EQ(MainViewForwardPlusBinders(camera.MainRenderView()), 3u);
    EXPECT_EQ(MainViewForwardPlusBinders(capture.MainRenderView()), 0u);
    for (MainView* view : {&camera, &capture})
    {
        view->ReleaseFrameGraph();
        view->active = 0;
    }
}

TEST_F(MainViewFixture, VolumeAtmosphericsQualitySwitchesItsNode)
{
    MainView view(context, CameraViewPayload(), nullptr, nullptr);
    fRenderNode* volume = view.Node(MainViewNodeKind::kVolumeAtmospherics);
    ASSERT_NE(volume, nullptr);
    view.SetVolumeAtmosphericsQuality(0);
    EXPECT_FALSE(volume->Flags() & fRenderNode::kEnabled);
    EXPECT_EQ(view.Description().volumeAtmosphericsQuality, 0);
    view.SetVolumeAtmosphericsQuality(3);
    EXPECT_TRUE(volume->Flags() & fRenderNode::kEnabled);
    EXPECT_EQ(view.Description().volumeAtmosphericsQuality, 3);
    MainView capture(context, CaptureViewPayload(16), nullptr, nullptr);
    capture.SetVolumeAtmosphericsQuality(2);  // no volume node: nothing
    EXPECT_EQ(capture.Description().volumeAtmosphericsQuality, 0);
}

// For random cameras, the camera component's screen position of a point in front of the camera
// agrees with the main view's own view-projection once the view takes the camera's transform, and
// the component's ray through that screen position passes the point.
TEST_F(MainViewFixture, TheCameraComponentsProjectionAgreesWithTheViewsCamera)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < 100; ++i)
    {
        SCOPED_TRACE(i);
        const float ax = unit(random), ay = unit(random), az = unit(random) + 0.01f, angle = 3.0f * unit(random);
        const float n = std::sqrt(ax * ax + ay * ay + az * az), s = std::sin(angle * 0.5f) / n;
        fTransformQ t;
        t.orientation = fQuaternion(ax * s, ay * s, az * s, std::cos(angle * 0.5f));
        t.position = fVector3(40 * unit(random), 40 * unit(random), 40 * unit(random), 0.0f);
        CameraRenderPayload p = CameraViewPayload();
        p.fieldOfViewY = 0.6f + 0.8f * (unit(random) + 1.0f);
        p.aspectRatio = 1.0f + 0.5f * (unit(random) + 1.0f);
        MainView view(context, p, nullptr, nullptr);
        view.SetCameraTransform(t);
        view.camera.UpdateViewProjection();

        // A point in front of the camera, inside its view: along the camera's own axes.
        const float h = 0.9f * std::tan(p.fieldOfViewY * 0.5f), depth = 2.0f + 20.0f * (unit(random) + 1.0f);
        const float local[3] = {unit(random) * h * p.aspectRatio * depth, unit(random) * h * depth, depth};
        const fMatrix44& m = view.camera.Transform;
        float world[3];
        for (int c = 0; c < 3; ++c)
            world[c] = local[0] * m.row[0][c] + local[1] * m.row[1][c] + local[2] * m.row[2][c] + m.row[3][c];

        float clip[4];
        const fMatrix44& vp = view.camera.ViewProjection;
        for (int c = 0; c < 4; ++c)
            clip[c] = world[0] * vp.row[0][c] + world[1] * vp.row[1][c] + world[2] * vp.row[2][c] + vp.row[3][c];
        float screen[4];
        CameraWorldToScreen(t, p.fieldOfViewY, p.aspectRatio, world, screen);
        EXPECT_NEAR(screen[0], 0.5f * clip[0] / clip[3] + 0.5f, 1e-4f);
        EXPECT_NEAR(screen[1], 0.5f * clip[1] / clip[3] + 0.5f, 1e-4f);

        const CameraPickRow row{{-1, -1}, {1, 1}, p.fieldOfViewY, p.aspectRatio, 0};
        float pick[3], origin[3], direction[3];
        ASSERT_EQ(CameraPickScreenPoint(&row, 1, screen[0], screen[1], pick), 0);
        CameraWorldRay(t, pick, origin, direction);
        const float d[3] = {world[0] - origin[0], world[1] - origin[1], world[2] - origin[2]};
        const float along = d[0] * direction[0] + d[1] * direction[1] + d[2] * direction[2];
        float miss = 0.0f;
        for (int k = 0; k < 3; ++k)
            miss += (d[k] - along * direction[k]) * (d[k] - along * direction[k]);
        EXPECT_LT(std::sqrt(miss), 1e-3f);
    }
}

// While the effects only record, the chain over the view's colour leaves the view's output, its
// result, texel for texel the colour the scene passes drew, also once a frame's upkeep of the
// target pool has moved the colour to another texture.
TEST_F(MainViewFixture, WithRecordingEffectsTheViewsOutputIsItsColour)
{
    constexpr uint32_t kSize = 4, kTexelBytes = 4;  // the view colour's 8-bit ARGB
    // Mode 1 writes the texels back at the unlock, mode 0 reads them.
    auto texels = [](f3dView* v, uint32_t mode, auto visit) {
        ASSERT_NE(v, nullptr);
        f3dLockedRect r = v->Lock(mode);
        ASSERT_NE(r.data, nullptr);
        ASSERT_GE(r.rowPitch, kSize * kTexelBytes);
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t i = 0; i < kSize * kTexelBytes; ++i)
                visit(static_cast<uint8_t*>(r.data)[y * r.rowPitch + i], y * kSize * kTexelBytes + i);
        v->Unlock();
    };
    CameraRenderPayload p = CameraViewPayload();
    MainView view(context, p, nullptr, nullptr);
    view.active = 1;
    view.BuildFrameGraph(kSize, kSize);
    fRenderContext* rc = scene->pipeline.GetRenderContext();
    for (uint32_t frame = 0; frame < 2; ++frame)
    {
        SCOPED_TRACE(frame);
        view.FrameUpdate(fTransformQ{}, false, false);
        // What the main render view's colour target holds once the scene passes drew.
        fTargetBinder* colour = view.MainRenderView()->colourTarget;
        ASSERT_NE(colour, nullptr);
        colour->Prepare();
        texels(colour->GetRenderTargetView(0), 1, [&](uint8_t& b, uint32_t i) { b = uint8_t(i * 7 + 3 + frame); });

        view.PostChain().GroupNode()->Execute(rc);
        view.PostChain().GroupNode()->Finish(rc);
        f3dTexture* output = view.GetOutputTexture();
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(output, view.PostChain().GetResultTexture());
        EXPECT_NE(output, colour->GetRenderTargetView(0)->Texture());
        uint32_t differing = 0;
        f3dView* result = output->GetRenderTargetView(0, 0);
        texels(result, 0, [&](uint8_t& b, uint32_t i) { differing += b != uint8_t(i * 7 + 3 + frame); });
        result->Release();
        EXPECT_EQ(differing, 0u);
    }
    view.ReleaseFrameGraph();
    view.active = 0;
}

// Grid messages start, update and stop the guides the view's grid node draws, in batch order; a
// view without a grid node ignores them, and a line's vector is the view's own copy once the
// delivery is over. The node uploads its guides to the view's device.
TEST_F(MainViewFixture, GridMessagesReachTheGridNode)
{
    PrivateMessageTypes types;
    Messaging::Manager messaging{nullptr, types.registry};
    messaging.Init();
    const CameraRenderPayload withGrid = CameraViewPayload();
    ASSERT_EQ(withGrid.useGrid, 1);
    CameraRenderPayload noGrid = withGrid;
    noGrid.useGrid = 0;
    MainView view(context, withGrid, nullptr, nullptr), plain(context, noGrid, nullptr, nullptr);
    ASSERT_NE(view.Node(MainViewNodeKind::kGrid), nullptr);
    ASSERT_EQ(plain.Node(MainViewNodeKind::kGrid), nullptr);
    Messaging::Queue& queue = messaging.GetQueue(messaging.FindType(GridMessage::kCode)->typeIndex);
    queue.AddReceiver(&view.gridReceiver, Messaging::ReceiverKind::Render);
    queue.AddReceiver(&plain.gridReceiver, Messaging::ReceiverKind::Render);
    GridMessageChannel channel(&messaging);
    auto post = [&](uint32_t command, int32_t id, int32_t cellsX) {
        GridMessage* m = channel.Create();
        ASSERT_NE(m, nullptr);
        m->command = command;
        m->drawingID = id;
        m->position[2] = 3.0f;
        m->cellSize[0] = 0.5f;
        m->height = 2.0f;
        m->cellsZ = 3;
        m->cellsX = cellsX;
        m->flag = 1;
        channel.Post(m);
    };

    // A local grid region and its update in one batch, a vertical line, an update of an id that
    // nothing draws and a command the views do not know.
    post(kGridCommand_StartGrid, 70, 4);
    post(kGridCommand_UpdateGrid, 70, 6);
    float line[4] = {-2.0f, 0.0f, 1.0f, 0.0f};
    fTransformQ at;
    at.orientation = fQuaternion(0.0f, 0.0f, 0.0f, 1.0f);
    at.position = fVector3(4.0f, 0.0f, 5.0f);
    const int32_t lineId = channel.AddGrid(at, 0.1f, kLineIdentityRotation, line, 1);
    post(kGridCommand_UpdateLine, 99, 1);
    post(9, 70, 1);
    SceneGraphBackend::DeliverInline(&messaging, GridMessage::kCode);  // as the render thread does
    line[0] = 5.0f;

    fRenderGrid* overlay = view.Overlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->ObjectCount(), 2u);
    const auto* shape = dynamic_cast<const OverlayGrid*>(overlay->FindObject(70));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->dirty, 1);
    EXPECT_EQ(shape->countX, 6u);
    EXPECT_EQ(shape->countZ, 3u);
    EXPECT_EQ(shape->transform.position[2], 3.0f);
    EXPECT_EQ(shape->cellSize[0], 0.5f);
    EXPECT_EQ(shape->height, 2.0f);
    EXPECT_EQ(shape->levelTicks, 1);
    const auto* grid = dynamic_cast<const OverlayVerticalLines*>(overlay->FindObject(uint32_t(lineId)));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->transform.position[0], 4.0f);
    EXPECT_EQ(grid->spacing, 0.1f);
    EXPECT_EQ(grid->count, 1u);
    EXPECT_EQ(grid->positions, (std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(grid->values, (std::vector<float>{-2.0f, 0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(plain.Overlay(), nullptr);
    // The view's overlay holds its guides in buffers of the view's device: one transform row block
    // per object, the grid's lines and the vertical line's marks uploaded at its execution.
    EXPECT_EQ(overlay->TransformBuffer(), nullptr) << "nothing made before the first execution";
    overlay->OnBeginRender();
    overlay->Execute(nullptr);
    ASSERT_NE(overlay->TransformBuffer(), nullptr);
    EXPECT_EQ(overlay->TransformBuffer()->ElementCount(), 2u);
    EXPECT_TRUE(overlay->HasBuffers(fRenderGrid::kLines));
    // In the view's frame the node draws its planes, lines and points through its effect's six
    // passes (from a pool of the test's: the fixture's view has no render system).
    EXPECT_FALSE(overlay->HasEffect());
    f3dxEffectPool* pool = new f3dxEffectPool(device);
    overlay->SetDevice(device, pool);
    ASSERT_TRUE(overlay->HasEffect());
    view.active = 1;
    view.BuildFrameGraph(4, 4);
    view.FrameUpdate(fTransformQ{}, false, false);
    fRenderContext* rc = scene->pipeline.GetRenderContext();
    fRenderView* mainView = view.MainRenderView();
    rc->SetView(mainView, 4.0f, 4.0f, 0, mainView->ConstantInputs());  // as the walk into the view does
    ASSERT_NE(rc->DeviceContext(), nullptr);
    overlay->Execute(rc);
    EXPECT_EQ(overlay->ExecutedDraws(), 6u);
    view.ReleaseFrameGraph();
    view.active = 0;
    overlay->SetDevice(device);
    pool->Release();

    channel.SendStop(70);
    channel.SendStop(lineId);
    SceneGraphBackend::DeliverInline(&messaging, GridMessage::kCode);  // as the render thread does
    EXPECT_EQ(overlay->ObjectCount(), 0u);
    queue.RemoveReceiver(&view.gridReceiver);
    queue.RemoveReceiver(&plain.gridReceiver);
}

namespace
{
// The recording factory with the reflection row the post layer builds.
class MainViewReflectionFactory final : public RenderEffectNodeFactory
{
public:
    explicit MainViewReflectionFactory(fRenderPipeline* pipeline) : m_pipeline(pipeline) {}
    fRenderNode* Create(RenderEffectNodeKind kind, const fArray<float>& parameters) override
    {
        if (kind == RenderEffectNodeKind::kScreenSpaceReflection)
            return new fRenderScreenSpaceReflectionNode(m_pipeline, nullptr, nullptr);
        return RenderEffectNodeFactory::Create(kind, parameters);
    }

private:
    fRenderPipeline* m_pipeline;
};
}  // namespace

// The "ScreenSpaceReflection" level switches reflections on only in a view that declares its
// "Reflection" target (camera views do not), and "gScreenSpaceReflectionEnabled" is 1 exactly
// while the node is attached to the frame graph and switched on.
TEST_F(MainViewFixture, TheReflectionLevelSwitchesReflectionsInViewsThatDeclareThem)
{
    MainViewReflectionFactory factory(&scene->pipeline);
    context.effects = &factory;
    struct Case
    {
        const char* name;
        uint8_t declares;
        uint32_t level;
        bool on;
    };
    const Case cases[] = {{"camera view at level 1", 0, 1, false}, {"declared at level 0", 1, 0, false}, {"declared at level 2", 1, 2, true}};
    using Kind = fRenderScreenSpaceReflectionNode::Target;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CameraRenderPayload p = CameraViewPayload();
        p.useScreenSpaceReflection = c.declares;
        RenderQualitySettings quality;
        quality.screenSpaceReflection = c.level;
        MainView view(context, p, &quality, nullptr);
        view.active = 1;
        view.BuildFrameGraph(64, 48);
        auto* node = dynamic_cast<fRenderScreenSpaceReflectionNode*>(view.Node(MainViewNodeKind::kScreenSpaceReflection));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(view.ReflectionsOn(), c.on);
        EXPECT_EQ(node->Attached(), c.declares != 0);
        const auto* flag = static_cast<const fBoolParameterBinder*>(view.ShaderBinder(MainView::kReflectionEnabledBinder));
        ASSERT_NE(flag, nullptr);
        EXPECT_EQ(flag->value, c.on ? 1u : 0u);
        const auto& declared = view.TargetPool().GetDeclarations();
        EXPECT_EQ(declared.Find(SymbolHandle("ScreenSpaceReflection")) != nullptr, c.declares != 0);
        if (c.declares)
        {
            // It reads the pre-pass normals, the linear depth and its pyramid, and writes the
            // view's reflection; its half-size march follows the view's size.
            EXPECT_TRUE(node->TargetName(Kind::kNormal) == SymbolHandle("ViewNormal"));
            EXPECT_TRUE(node->TargetName(Kind::kLinearDepth) == SymbolHandle("MainView_LinearDepth"));
            EXPECT_TRUE(node->TargetName(Kind::kHizDepth) == SymbolHandle("MainView_HizLinearDepth"));
            EXPECT_TRUE(node->TargetName(Kind::kOutput) == SymbolHandle("Reflection"));
            EXPECT_EQ(declared.Find(SymbolHandle("ScreenSpaceReflection"))->desc.width, 32u);
            view.Resize(128, 96);
            EXPECT_EQ(declared.Find(SymbolHandle("ScreenSpaceReflection"))->desc.width, 64u);
            EXPECT_EQ(declared.Find(SymbolHandle("ScreenSpaceReflection_ViewColour_Mipped"))->desc.height, 96u);
            // The view settings' "View.ScreenSpaceReflection" group and single changes reach its
            // parameters.
            fRenderParameterGroup values("");
            auto* group = new fRenderParameterGroup("View.ScreenSpaceReflection");
            group->AddChild(new fRenderParameterUInt("View.ScreenSpaceReflection.MaxPixels", 7, 1, 256, true));
            group->AddChild(new fRenderParameterFloat("View.ScreenSpaceReflection.ScreenFade", 0.5f, 0.0f, 1.0f, true));
            values.AddChild(group);
            view.ApplyParameterTable(values);
            view.ApplyParameterValue(fRenderParameterFloat("View.ScreenSpaceReflection.ZThickness", 2.0f, 0.0f, 1000.0f, true));
            const ScreenSpaceReflectionMarch constants = node->MakeMarchConstants();
            EXPECT_EQ(constants.maxPixels, 7u);
            EXPECT_EQ(constants.screenFade, 0.5f);
            EXPECT_EQ(constants.zthickness, 2.0f);
            EXPECT_EQ(constants.stride, 1.0f) << "what the settings do not name keeps its default";
        }
        // The level the other way round: the flag follows the node.
        quality.screenSpaceReflection = c.level ? 0 : 1;
        view.ApplyQualitySettings(quality);
        EXPECT_EQ(view.ReflectionsOn(), !c.on && c.declares);
        EXPECT_EQ(flag->value, !c.on && c.declares ? 1u : 0u);
        view.ReleaseFrameGraph();
        view.active = 0;
        EXPECT_FALSE(node->Attached());
        EXPECT_EQ(view.TargetPool().GetDeclarations().Find(SymbolHandle("ScreenSpaceReflection")), nullptr);
    }
    context.effects = nullptr;
}
