// The world's view system: one view per camera, building and releasing the views' frame graphs
// with the render system's client calls, camera properties, parameter trees and their view
// selection, view resources waiting for their packages, and the lights views bind.
#include "render/views/system/SceneGraphViewSystem.h"

#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/fRenderParameterValues.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffectPool.h"
#include "render/views/GridMessage.h"
#include "render/views/RenderComponentTable.h"
#include "render/views/SceneGraphMessages.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/render/device/DeviceTestSupport.h"
#include "tests/render/views/SceneGraphTestWorld.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
// Where the test views write their calls. It is set only between SetUp and TearDown, since it
// points at a vector inside the fixture.
std::vector<std::string>* g_viewCalls = nullptr;

// A view that does no rendering and turns most calls into text such as "v7 build 320x200". Tests
// compare these lines in order, so a change in the order of the system's calls shows up as well as
// a missing one.
class ViewSystemTestView final : public SceneView
{
public:
    explicit ViewSystemTestView(uint32_t id) : id(id) {}
    ~ViewSystemTestView() override { Log("destroy"); }
    int32_t GetPriority() const override { return 0; }
    fRenderTexture* GetOutputTexture() const override { return nullptr; }
    fRenderVec4 GetViewportMin() const override { return {-1, -1}; }
    fRenderVec4 GetViewportMax() const override { return {1, 1}; }
    // Reads public fields, so a test can change the output size between two calls and see whether
    // the system notices.
    void GetOutputSize(uint32_t* w, uint32_t* h) const override { *w = outW, *h = outH; }
    void BuildFrameGraph(uint32_t w, uint32_t h) override { Log("build " + std::to_string(w) + "x" + std::to_string(h)); }
    void ReleaseFrameGraph() override { Log("release"); }
    void Resize(uint32_t w, uint32_t h) override { Log("resize " + std::to_string(w) + "x" + std::to_string(h)); }
    void SetCameraTransform(const fTransformQ&) override { Log("transform"); }
    // Only the third argument reaches the log. The transform and the first flag are not checked by
    // these tests.
    void FrameUpdate(const fTransformQ&, bool, bool pending) override { Log(pending ? "update pending" : "update"); }
    void ApplyParameterTable(const fRenderParameterGroup&) override { Log("table"); }
    void ApplyParameterValue(const fRenderParameter&) override { Log("value"); }
    void ApplyQualitySettings(const RenderQualitySettings&) override { Log("quality"); }
    // Stored instead of logged, because the tests check the exact value. The initial -1 means that
    // no gamma has arrived.
    void ApplyGamma(float g) override { gamma = g; }
    void AddBinding(fRenderDirectionalLight* light, uint32_t kind) override
    {
        // The lights are small numbers cast to pointers, so light 1 with kind 2 reads "bind 1/2".
        Log("bind " + std::to_string(reinterpret_cast<uintptr_t>(light)) + "/" + std::to_string(kind));
    }
    void RemoveBinding(fRenderDirectionalLight* light) override { Log("unbind " + std::to_string(reinterpret_cast<uintptr_t>(light))); }
    uint32_t MainRenderViewFlags() const override { return mainFlags; }
    void SetEffectLevel(int32_t level) override { Log("level " + std::to_string(level)); }

    void Log(const std::string& call) const
    {
        // Without a log the call is dropped, so a view can also run outside a test's set-up and
        // tear-down.
        if (g_viewCalls)
            g_viewCalls->push_back("v" + std::to_string(id) + " " + call);
    }
    uint32_t id;
    uint32_t outW = 320, outH = 200;
    uint32_t mainFlags = 0;
    float gamma = -1.0f;
};

// The camera handle becomes the view's id, which is how a log line tells whose view was called.
class ViewSystemTestFactory final : public SceneViewFactory
{
public:
    SceneView* CreateView(uint32_t handle, const SceneViewCameraRecord&) override
    {
        return new ViewSystemTestView(handle);
    }
};

// Packages that load when told; each names its textures.
class ViewSystemTestPackages final : public ViewResourcePackages
{
public:
    // The request count goes up and down with the system's calls, so a test can see whether each
    // request was given back.
    struct Package
    {
        bool started = false;
        bool loaded = false;
        int requests = 0;
        std::map<std::string, f3dTexture*> textures;
    };
    // The first call for a name returns null and counts no request. Each later call returns the
    // stream and adds one, whether or not the package has loaded, so a caller has to cope with
    // both answers.
    ViewPackageStream* RequestPackage(const char* name) override
    {
        Package& p = packages[name];
        if (!p.started)
        {
            p.started = true;
            return nullptr;  // the service only starts loading
        }
        ++p.requests;
        // The stream is the address of the map's element. std::map keeps its elements in place
        // when others are added, so the pointer stays valid while this object lives.
        return reinterpret_cast<ViewPackageStream*>(&p);
    }
    void AddRequest(ViewPackageStream* s) override { ++reinterpret_cast<Package*>(s)->requests; }
    void RemoveRequest(ViewPackageStream* s) override { --reinterpret_cast<Package*>(s)->requests; }
    bool IsLoaded(ViewPackageStream* s) const override { return reinterpret_cast<Package*>(s)->loaded; }
    f3dTexture* ResolveTexture(ViewPackageStream* s, const char* asset) override
    {
        auto& t = reinterpret_cast<Package*>(s)->textures;
        auto it = t.find(asset);
        // An asset the package does not name gives null, which the tests use for a load that
        // succeeds without the wanted texture.
        return it == t.end() ? nullptr : it->second;
    }
    std::map<std::string, Package> packages;
};

// Makes a light out of a number. The test view prints the address and never reads through it, so
// no real light is needed.
fRenderDirectionalLight* TestLight(uintptr_t n) { return reinterpret_cast<fRenderDirectionalLight*>(n); }

class ViewSystem : public RecordingDeviceFixture
{
protected:
    void SetUp() override
    {
        RecordingDeviceFixture::SetUp();
        // The symbol table has to exist before the system, whose Init already registers resources
        // under symbol names.
        SymbolTable::CreateGlobal();
        g_viewCalls = &calls;
        table.Attach(&world.messaging, &world.transforms);
        backend.AttachToWorld(&world.messaging, &table, nullptr);
        backend.Start();
        // Shown by a view resource until its own texture is there. The fixture holds a reference
        // until TearDown.
        defaultTexture = device->CreateTexture2D(16, 4, 4, 1, kf3dTexture_ShaderResource, 0, 1, nullptr);
        system = std::make_unique<SceneGraphViewSystem>(&factory);
        system->Init(&backend, &renderSystem, &packages, defaultTexture);
    }
    void TearDown() override
    {
        // The system goes first. Its views still log their destruction, and its resources still
        // use the default texture and the symbol table, all of which are taken down after it.
        system.reset();
        g_viewCalls = nullptr;
        defaultTexture->Release();
        SymbolTable::ReleaseGlobal();
        RecordingDeviceFixture::TearDown();
    }
    // The cast holds because the factory makes no other type of view. An unknown handle gives
    // null, so tests pass only handles they created, except where null is the expected answer.
    ViewSystemTestView* View(uint32_t handle) const { return static_cast<ViewSystemTestView*>(system->FindView(handle)); }
    // A camera entity with a render handle and its view.
    uint32_t AddCamera(EntityID entity, int32_t lighting = 0)
    {
        // The transform comes before the table entry, which is made from the transform's index.
        world.AddTransform(entity);
        const auto added = table.AddEntity(entity, world.transforms.GetTransformIndex(entity));
        // Puts the new entity on the pending change list, from which the backend's apply step
        // later picks up the camera's transform.
        table.PendingChangeList().AddRecord(added.handle, 0, 0, added.isNew);
        const uint32_t handle = added.handle;
        SceneViewCameraRecord record;
        record.lightingComplexity = lighting;
        system->CreateView(handle, record);
        return handle;
    }
    std::vector<std::string> TakeCalls()
    {
        std::vector<std::string> c;
        // Swapping empties the log, so each check sees just the calls made since the last one.
        c.swap(calls);
        return c;
    }

    std::vector<std::string> calls;
    SceneGraphTestWorld world;
    RenderComponentTable table;
    SceneGraphBackend backend;
    RenderSystem renderSystem;
    ViewSystemTestFactory factory;
    ViewSystemTestPackages packages;
    f3dTexture* defaultTexture = nullptr;
    std::unique_ptr<SceneGraphViewSystem> system;
};
using Calls = std::vector<std::string>;
}  // namespace

TEST_F(ViewSystem, OneViewPerCameraWithNodesOnlyWhileEnabled)
{
    SceneViewCameraRecord record;
    ASSERT_NE(system->CreateView(7, record), nullptr);
    // A second view for the same camera is refused with null, and the list keeps its one entry.
    EXPECT_EQ(system->CreateView(7, record), nullptr);
    EXPECT_EQ(system->Views().Count(), 1u);
    EXPECT_TRUE(TakeCalls().empty());  // disabled: no frame graph yet
    EXPECT_TRUE(system->ReadyForParameters());

    system->Enable();
    EXPECT_EQ(TakeCalls(), (Calls{"v7 build 320x200"}));
    // While the system is enabled, a new view gets its frame graph at once, without another
    // Enable.
    system->CreateView(9, record);
    EXPECT_EQ(TakeCalls(), (Calls{"v9 build 320x200"}));

    // Only a view whose size changed (or that asked) is resized.
    View(9)->outW = 640;
    View(7)->resizeNeeded = 1;
    system->Resize();
    // View 7 kept its size and is resized because of its flag. View 9 had no flag but went from
    // 320 to 640 wide.
    EXPECT_EQ(TakeCalls(), (Calls{"v7 resize 320x200", "v9 resize 640x200"}));
    // The first pass cleared the flag and took over the new size, so nothing is left to do.
    system->Resize();
    EXPECT_TRUE(TakeCalls().empty());

    system->Disable();
    EXPECT_EQ(TakeCalls(), (Calls{"v7 release", "v9 release"}));
    EXPECT_FALSE(View(7)->active);

    system->RemoveView(7);
    // There is no "release" before the destruction, because Disable had already released the frame
    // graph.
    EXPECT_EQ(TakeCalls(), (Calls{"v7 destroy"}));
    EXPECT_EQ(system->FindView(7), nullptr);
    ASSERT_EQ(system->Views().Count(), 1u);
    EXPECT_EQ(system->Views()[0], View(9));
}

TEST_F(ViewSystem, CameraPropertiesReachOnlyKnownViews)
{
    SceneViewCameraRecord record;
    system->CreateView(3, record);
    // Cleared first, so the flags checked below can come only from the four setters.
    View(3)->camera.DirtyFlags = 0;
    system->SetCameraZNear(3, 0.25f);
    system->SetCameraZFar(3, 900.0f);
    system->SetCameraAspectRatio(3, 1.5f);
    system->SetCameraFOVY(3, 1.0f);
    const frCamera& c = View(3)->camera;
    EXPECT_EQ(c.ZNear, 0.25f);
    EXPECT_EQ(c.ZFar, 900.0f);
    EXPECT_EQ(c.AspectRatio, 1.5f);
    EXPECT_EQ(c.FOVY, 1.0f);
    // 13 is 8 + 4 + 1, three bits for four setters, so the setters do not each have a bit of their
    // own.
    EXPECT_EQ(c.DirtyFlags, 13u);
    system->SetCameraZNear(4, 2.0f);  // no view: nothing
    EXPECT_EQ(c.ZNear, 0.25f);
}

TEST_F(ViewSystem, BindingsFollowLightingComplexity)
{
    AddCamera(100, 0);
    AddCamera(101, 1);
    // The handles come from the component table, so they are read back from the views, which are
    // listed in order of creation.
    const uint32_t dark = system->Views()[0]->cameraHandle, lit = system->Views()[1]->cameraHandle;
    TakeCalls();
    system->AddBinding(TestLight(1), 2);
    system->AddBinding(TestLight(2), 0);
    const std::string l = "v" + std::to_string(lit) + " ", d = "v" + std::to_string(dark) + " ";
    // The view with complexity 0 gets no lights. The system still remembers them, as the next step
    // shows.
    EXPECT_EQ(TakeCalls(), (Calls{l + "bind 1/2", l + "bind 2/0"}));

    // Turning lighting on binds every light in list order; turning it off unbinds them.
    system->SetLightingComplexity(View(dark), 2);
    // From 0 to 2 there is nothing to unbind, so only the binds appear.
    EXPECT_EQ(TakeCalls(), (Calls{d + "bind 1/2", d + "bind 2/0"}));
    system->SetLightingComplexity(View(dark), 1);
    // From 2 to 1 lighting stays on, yet the level differs, so every light is unbound and then
    // bound again. Both passes follow the light list.
    EXPECT_EQ(TakeCalls(), (Calls{d + "unbind 1", d + "unbind 2", d + "bind 1/2", d + "bind 2/0"}));
    // Setting the level the view already has makes no calls.
    system->SetLightingComplexity(View(dark), 1);
    EXPECT_TRUE(TakeCalls().empty());

    system->RemoveBinding(TestLight(1));
    // Both views are lit by now, and they are told in list order.
    EXPECT_EQ(TakeCalls(), (Calls{d + "unbind 1", l + "unbind 1"}));
    ASSERT_EQ(system->Bindings().Count(), 1u);
    EXPECT_EQ(system->Bindings()[0].light, TestLight(2));

    // A removed view leaves its lights first.
    system->RemoveView(lit);
    // Only light 2 is left to unbind. Nothing was enabled in this test, so there is no "release"
    // before the destruction.
    EXPECT_EQ(TakeCalls(), (Calls{l + "unbind 2", l + "destroy"}));
}

TEST_F(ViewSystem, ParameterTreesSelectTheirViews)
{
    const uint32_t a = AddCamera(500), b = AddCamera(501);
    const std::string va = "v" + std::to_string(a) + " table", vb = "v" + std::to_string(b) + " table";
    struct Case
    {
        const char* name;
        fRenderParameter* views;  // null: no View.Views entry
        Calls expected;
    };
    // 999 belongs to no camera and is skipped. The views are visited in the order of this list and
    // not in that of creation, so 501 comes before 500.
    const uint64_t list[] = {501, 999, 500};
    // A missing entry and entity 0 both select every view. An entity without a view, or a
    // parameter of another kind, selects none, so a wrong entry does not fall back to all views.
    const Case cases[] = {
        {"absent", nullptr, {va, vb}},
        {"entity 0", new fRenderParameterEntity("View.Views", 0, 0, 0, false), {va, vb}},
        {"one camera", new fRenderParameterEntity("View.Views", 501, 0, 0, false), {vb}},
        {"no view", new fRenderParameterEntity("View.Views", 777, 0, 0, false), {}},
        {"array", new fRenderParameterEntityArray("View.Views", list, 3, 0, 0, false), {vb, va}},
        {"other kind", new fRenderParameterFloat("View.Views", 1.0f, 0.0f, 2.0f, false), {}},
    };
    for (const Case& c : cases)
    {
        // Adds the case's name to a failure message, since all cases share the same check.
        SCOPED_TRACE(c.name);
        // Each case gets a new tree, so no selection carries over from the one before.
        fRenderParameterGroup root("");
        auto* view = new fRenderParameterGroup("View");
        if (c.views)
            view->AddChild(c.views);
        root.AddChild(view);
        TakeCalls();
        system->ApplyParameter(root);
        EXPECT_EQ(TakeCalls(), c.expected);
    }
    // A single value goes to every view.
    fRenderParameterFloat value("View.ToneMap.Exposure", 1.0f, 0.0f, 4.0f, false);
    // A single parameter carries no View.Views entry to select by, and it reaches the views as a
    // value and not as a table.
    system->ApplyParameter(value);
    EXPECT_EQ(TakeCalls(), (Calls{"v" + std::to_string(a) + " value", "v" + std::to_string(b) + " value"}));
}

TEST_F(ViewSystem, ResourcesWaitForTheirPackage)
{
    const SymbolHandle grain(SceneGraphViewSystem::kPostEffectTextures[4].symbol);
    EXPECT_EQ(system->PostEffectSymbol(4), grain);
    // Init registered the post effect textures, and none of them has loaded yet.
    EXPECT_EQ(system->PendingResourceCount(), 5u);
    ASSERT_NE(system->ResourceTexture(grain), nullptr);
    // A resource can be used from its registration on. Until its package loads it shows the
    // default texture.
    EXPECT_EQ(system->ResourceTexture(grain)->Texture(), defaultTexture);

    // A second registration while pending keeps the first names.
    system->RegisterResource(grain, "Other", "OtherAsset");
    EXPECT_EQ(system->PendingResourceCount(), 5u);

    f3dTexture* grainTexture = device->CreateTexture2D(16, 2, 2, 1, kf3dTexture_ShaderResource, 0, 1, nullptr);
    // The registrations already created this entry, so the reference sees the same request count
    // the system changes. It stays valid because the map does not move its elements.
    ViewSystemTestPackages::Package& fx = packages.packages["PostFxTextures"];
    fx.textures["PostFx_Grain"] = grainTexture;
    // Passes over a package that has not loaded change nothing, however often they run.
    for (int frame = 0; frame < 3; ++frame)
    {
        system->ResolvePendingResources();
        EXPECT_TRUE(system->ResourcesPending());
        EXPECT_EQ(system->ResourceTexture(grain)->Texture(), defaultTexture);
    }
    // The package of the repeated registration was never even asked for.
    EXPECT_EQ(packages.packages.count("Other"), 0u);

    // Once loaded every entry leaves the list; an asset that does not resolve keeps its texture.
    fx.loaded = true;
    system->ResolvePendingResources();
    EXPECT_TRUE(system->ResourcesPending());  // it was non-empty when the pass began
    EXPECT_EQ(system->PendingResourceCount(), 0u);
    EXPECT_EQ(system->ResourceTexture(grain)->Texture(), grainTexture);
    // The package holds only the grain texture, so entry 0 could not be resolved. It has left the
    // list all the same and is not tried again.
    EXPECT_EQ(system->ResourceTexture(system->PostEffectSymbol(0))->Texture(), defaultTexture);
    // Each binding that got the stream at registration keeps its request (the first got none).
    EXPECT_EQ(fx.requests, 4);
    // This pass starts with an empty list, so the pending flag drops one pass after the last
    // resource was settled.
    system->ResolvePendingResources();
    EXPECT_FALSE(system->ResourcesPending());

    // Destroying the system gives back the four requests its bindings still held. The packages
    // belong to the fixture and outlive it, so the count can still be read.
    system.reset();
    EXPECT_EQ(fx.requests, 0);
    // Drops the test's own reference, and only after the system that was showing the texture is
    // gone.
    grainTexture->Release();
}

TEST_F(ViewSystem, ViewResourceEntriesNeedBothKeys)
{
    const uint32_t camera = AddCamera(40);
    // Builds one resource group whose children carry the full dotted name, such as
    // "View.Resources.Sky.asset". A null argument leaves that key out, which is how the incomplete
    // entries are made.
    auto entry = [](const char* name, const char* package, const char* asset) {
        auto* e = new fRenderParameterGroup(name);
        const std::string n = name;
        if (package)
            e->AddChild(new fRenderParameterString((n + ".assetPackage").c_str(), package, "", "", false));
        if (asset)
            e->AddChild(new fRenderParameterString((n + ".asset").c_str(), asset, "", "", false));
        return e;
    };
    fRenderParameterGroup root("");
    auto* view = new fRenderParameterGroup("View");
    auto* resources = new fRenderParameterGroup("View.Resources");
    resources->AddChild(entry("View.Resources.Sky", "SkyPack", "SkyTex"));
    resources->AddChild(entry("View.Resources.NoAsset", "SkyPack", nullptr));
    resources->AddChild(entry("View.Resources.NoPackage", nullptr, "SkyTex"));
    view->AddChild(resources);
    root.AddChild(view);
    TakeCalls();
    system->ApplyParameter(root);
    // Registering resources does not use up the tree, and the view still gets its table.
    EXPECT_EQ(TakeCalls(), (Calls{"v" + std::to_string(camera) + " table"}));
    EXPECT_NE(system->ResourceTexture(SymbolHandle("View.Resources.Sky")), nullptr);
    EXPECT_EQ(system->ResourceTexture(SymbolHandle("View.Resources.NoAsset")), nullptr);
    EXPECT_EQ(system->ResourceTexture(SymbolHandle("View.Resources.NoPackage")), nullptr);
    // Five post effect textures from Init plus Sky. The two incomplete entries were not registered
    // at all.
    EXPECT_EQ(system->PendingResourceCount(), 6u);
}

TEST_F(ViewSystem, FrameTransformsGammaAndLevels)
{
    const uint32_t a = AddCamera(1), b = AddCamera(2);
    // Set on the second view only, to show below how the flags change the effect level it gets.
    View(b)->mainFlags = 8;
    TakeCalls();

    // The apply step moves the cameras whose transform changed in it: both, the first time.
    backend.ApplyLifetimeDataAndUpdateMessages();
    EXPECT_EQ(TakeCalls(), (Calls{"v" + std::to_string(a) + " transform", "v" + std::to_string(b) + " transform"}));
    backend.ApplyLifetimeDataAndUpdateMessages();
    EXPECT_TRUE(TakeCalls().empty());

    system->OnFrameSetUp(0.0, 0.0, backend);
    // The packages never load in this test, and both views are passed the pending flag as true.
    EXPECT_EQ(TakeCalls(), (Calls{"v" + std::to_string(a) + " update pending", "v" + std::to_string(b) + " update pending"}));

    DisplaySettings display;
    display.gamma = 0.0f;
    system->ApplyGamma(display);
    // A gamma of 0 is raised to a small positive number, while 1.8 below passes through unchanged.
    EXPECT_EQ(View(a)->gamma, 0.0001f);
    display.gamma = 1.8f;
    system->ApplyGamma(display);
    EXPECT_EQ(View(b)->gamma, 1.8f);

    system->SetLevel(2);
    EXPECT_EQ(View(a)->effectLevel, 2);
    // Level 2 reaches the first view as it is, but the view with main flags 8 gets 1. Level 0 is
    // below that limit and is passed on.
    EXPECT_EQ(View(b)->effectLevel, 1);
    system->SetLevel(0);
    EXPECT_EQ(View(b)->effectLevel, 0);

    // The last column is filled with 7, 7, 7, 9 on purpose. The returned matrix has to replace it
    // with 0, 0, 0, 1 and keep the translation 3, 4, 5 in the last row.
    View(a)->camera.Transform = {{fVector4(1, 0, 0, 7), fVector4(0, 1, 0, 7), fVector4(0, 0, 1, 7), fVector4(3, 4, 5, 9)}};
    const fMatrix44 m = system->GetViewCameraMatrix(0);
    EXPECT_EQ(m.row[0][3], 0.0f);
    EXPECT_EQ(m.row[2][3], 0.0f);
    EXPECT_EQ(m.row[3][0], 3.0f);
    EXPECT_EQ(m.row[3][3], 1.0f);
    // There are two views, so index 2 is past the end. The call still returns a matrix, one
    // without translation.
    EXPECT_EQ(system->GetViewCameraMatrix(2).row[3][0], 0.0f);
}

namespace
{
// Delivers the posted messages of a type to one render receiver, as a camera message task does
// on its render-thread fiber.
template <typename F>
void DeliverCameraMessages(Messaging::Manager& messaging, uint32_t code, F receive)
{
    Messaging::MessageReceiver* receiver = Messaging::MakeReceiver(receive);
    const MessageTypeInfo* type = messaging.FindType(code);
    ASSERT_NE(type, nullptr);
    Messaging::Queue& queue = messaging.GetQueue(type->typeIndex);
    // The queue is given the address of this local variable, so the receiver has to be removed
    // before the function returns.
    queue.AddReceiver(&receiver, Messaging::ReceiverKind::Render);
    // Posted messages can be read only after the swap, so it has to come before the delivery.
    queue.SwapBuffers();
    queue.DeliverToReceiverList(Messaging::ReceiverKind::Render);
    // The read buffer is given back only after the receiver has gone through the batch.
    queue.ReleaseReadBuffer();
    queue.RemoveReceiver(&receiver);
    receiver->Release();
}
}  // namespace

TEST_F(ViewSystem, CameraMessagesReachTheirViews)
{
    const uint32_t a = AddCamera(60), b = AddCamera(61);
    // Enabling builds both views at 320x200, the size that later viewport changes are compared
    // with.
    system->Enable();
    TakeCalls();
    const std::string va = "v" + std::to_string(a) + " ";

    // A viewport that changes the output size resizes the view; one that keeps it does not.
    const float mn[2] = {-1, -1}, mx[2] = {0, 1};
    // Only this view's output size changes, from 320 to 160. The second view gets the same
    // viewport but keeps its size, so it stores the viewport without a resize.
    View(a)->outW = 160;
    ASSERT_TRUE(CameraViewportUpdate::Post(&world.messaging, a, mn, mx));
    ASSERT_TRUE(CameraViewportUpdate::Post(&world.messaging, b, mn, mx));
    ASSERT_TRUE(CameraViewportUpdate::Post(&world.messaging, 4242, mn, mx));  // no view
    DeliverCameraMessages(world.messaging, CameraViewportUpdate::kCode,
                          [&](const Messaging::MessageBatch& batch) { system->OnCameraViewports(batch); });
    EXPECT_EQ(TakeCalls(), (Calls{va + "resize 160x200"}));
    EXPECT_EQ(View(a)->storedViewportMax[0], 0.0f);
    EXPECT_EQ(View(b)->storedViewportMax[0], 0.0f);
    // The resize also updated the width the system keeps for the view.
    EXPECT_EQ(View(a)->width, 160u);

    // Both cameras still have complexity 0, so adding the light binds it to neither.
    system->AddBinding(TestLight(3), 1);
    View(a)->camera.DirtyFlags = 0;
    struct Post
    {
        uint32_t property;
        float value;
    };
    // Properties 0 to 5 set ZNear, ZFar, zBias, aspect ratio, FOVY and priority, in that order.
    // Priority arrives as 4.0 and is stored as the integer 4. Number 9 shows up in none of the
    // fields checked below.
    const Post posts[] = {{0, 0.5f}, {1, 800.0f}, {2, 0.01f}, {3, 1.7777778f}, {4, 0.9f}, {5, 4.0f}, {9, 1.0f}};
    for (const Post& p : posts)
        ASSERT_TRUE(CameraPropertyUpdate::PostFloat(&world.messaging, a, p.property, p.value));
    // Lighting complexity is posted as an integer, unlike the properties above.
    ASSERT_TRUE(CameraPropertyUpdate::PostInt(&world.messaging, a, CameraPropertyUpdate::kLightingComplexity, 2));
    ASSERT_TRUE(CameraPropertyUpdate::PostFloat(&world.messaging, 4242, 0, 9.0f));
    DeliverCameraMessages(world.messaging, CameraPropertyUpdate::kCode,
                          [&](const Messaging::MessageBatch& batch) { system->OnCameraProperties(batch); });
    const ViewSystemTestView& v = *View(a);
    EXPECT_EQ(v.camera.ZNear, 0.5f);
    EXPECT_EQ(v.camera.ZFar, 800.0f);
    EXPECT_EQ(v.zBias, 0.01f);
    EXPECT_EQ(v.camera.AspectRatio, 1.7777778f);
    EXPECT_EQ(v.camera.FOVY, 0.9f);
    EXPECT_EQ(v.priority, 4);
    EXPECT_EQ(v.camera.DirtyFlags, 13u);
    EXPECT_EQ(v.lightingComplexity, 2);
    // Going from 0 to 2 through the message binds the remembered light, just as the direct call
    // does.
    EXPECT_EQ(TakeCalls(), (Calls{va + "bind 3/1"}));
    // The other camera keeps its initial value, so neither the first view's messages nor those for
    // handle 4242 leaked into it.
    EXPECT_EQ(View(b)->camera.ZNear, 0.1f);
}

TEST_F(ViewSystem, LeavingTheRenderSystemReleasesTheViews)
{
    AddCamera(70);
    system->Activate();
    system->Activate();  // joins once
    system->Enable();    // the render system's call once its nodes exist
    TakeCalls();
    system->Deactivate();
    EXPECT_FALSE(system->Enabled());
    // Activate ran twice, yet leaving takes one call and releases the one view once.
    EXPECT_EQ(TakeCalls().size(), 1u);  // the release
    // The system has already left, so a second call does nothing.
    system->Deactivate();
    EXPECT_TRUE(TakeCalls().empty());
}

// Without a scene renderer driving the backend, the render system's frame is what updates the
// views: once per frame while the view system is one of its clients, never after it left.
TEST_F(ViewSystem, TheRenderSystemsFrameUpdatesTheViewsWhileJoined)
{
    {
        f3dxEffectPool* pool = new f3dxEffectPool(device);
        RenderSystemStartDesc desc;
        desc.device = device;
        desc.effectPool = pool;
        RenderSystem frames;
        ASSERT_TRUE(frames.Initialise(desc));
        // Initialise has been given the pool by now, so the test drops its own reference.
        pool->Release();
        // Declared after the render system and so destroyed before it, while its client is still
        // there to leave.
        SceneGraphViewSystem views(&factory);
        views.Init(&backend, &frames, &packages, defaultTexture);
        SceneView* view = views.CreateView(71, SceneViewCameraRecord{});
        ASSERT_NE(view, nullptr);
        TakeCalls();

        frames.BeginFrame(0.02f, 1.0f, false);
        EXPECT_TRUE(TakeCalls().empty()) << "not a client yet";
        views.Activate();
        // Drops whatever joining logged, so the loop sees nothing but each frame's own calls.
        TakeCalls();
        for (int frame = 0; frame < 2; ++frame)
        {
            frames.BeginFrame(0.02f, 1.0f, false);
            EXPECT_EQ(TakeCalls(), (Calls{"v71 update pending"})) << frame;
        }
        // The view's own counter agrees with the log, one update for each of the two frames.
        EXPECT_EQ(view->frameUpdates.load(), 2u);
        views.Deactivate();
        TakeCalls();
        frames.BeginFrame(0.02f, 1.0f, false);
        EXPECT_TRUE(TakeCalls().empty());
    }
    // The render system's device objects go before the device does.
    f3dObject::DrainDeferred();
}

// The views' grid receivers are registered from the backend's start to its stop, also for a view
// system the backend gets while it runs.
TEST_F(ViewSystem, TheBackendsStartAndStopCarryTheGridReceivers)
{
    // A separate backend, because the fixture's is already running and this test needs to control
    // the start and the stop.
    SceneGraphBackend owner;
    owner.AttachToWorld(&world.messaging, &table, nullptr);
    // Not deleted in this test, since the backend takes the system over in SetSubSystem.
    auto* views = new SceneGraphViewSystem(&factory);
    views->Init(&owner, &renderSystem, &packages, defaultTexture);
    SceneView* view = views->CreateView(5, SceneViewCameraRecord{});
    ASSERT_NE(view, nullptr);
    uint64_t delivered = 0;
    view->gridReceiver = Messaging::MakeReceiver([&](const Messaging::MessageBatch& batch) { delivered += batch.Count(); });
    GridMessageChannel channel(&world.messaging);
    // Posts one stop message and delivers it before returning, so the count can be checked right
    // after each call.
    auto sendOne = [&] {
        channel.SendStop(1);
        SceneGraphBackend::DeliverInline(&world.messaging, GridMessage::kCode);
    };

    owner.SetSubSystem(SceneGraphBackend::kViews, views);
    sendOne();
    EXPECT_EQ(delivered, 0u) << "not started";
    owner.Start();
    sendOne();
    // Only the second message counts. The one sent before the start is lost and is not delivered
    // later.
    EXPECT_EQ(delivered, 1u);
    owner.Stop();
    sendOne();
    EXPECT_EQ(delivered, 1u) << "stopped";
    owner.Start();
    auto* second = new SceneGraphViewSystem(&factory);
    second->Init(&owner, &renderSystem, &packages, defaultTexture);
    SceneView* late = second->CreateView(6, SceneViewCameraRecord{});
    ASSERT_NE(late, nullptr);
    // Adds 10 per message where the first receiver adds 1, so the total shows which of them was
    // called.
    late->gridReceiver = Messaging::MakeReceiver([&](const Messaging::MessageBatch& batch) { delivered += 10 * batch.Count(); });
    // Kept aside because the view holding it goes away with the first system, while the test still
    // has a reference to release.
    Messaging::MessageReceiver* first = view->gridReceiver;
    owner.SetSubSystem(SceneGraphBackend::kViews, second);  // the first one's receiver leaves with it
    first->Release();
    sendOne();
    // 1 from before plus 10 from the second receiver. Had the first one stayed registered, the
    // total would be 12.
    EXPECT_EQ(delivered, 11u);
    // Stopping takes the receiver out of the queue before the test releases it.
    owner.Stop();
    late->gridReceiver->Release();
    // Cleared so that the view, which lives until the backend is destroyed, does not keep a
    // pointer to a released receiver.
    late->gridReceiver = nullptr;
}
