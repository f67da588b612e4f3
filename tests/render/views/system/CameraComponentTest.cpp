// Cameras: rows and render payloads from specifications, the messages their setters post, the
// shadow-caster frusta and main camera they keep, picking through their transforms, and the
// render handler that makes, updates and removes each camera's view.
#include "render/views/CameraComponentManager.h"

#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/views/CameraRenderPayload.h"
#include "render/views/RenderComponentTable.h"
#include "render/views/SceneGraphMessages.h"
#include "render/views/ShadowCasterRegistry.h"
#include "tests/core/tasks/TaskTestSupport.h"
#include "render/views/SubsetCullComponentManager.h"
#include "render/views/system/SceneGraphViewSystem.h"
#include "tests/render/views/SceneGraphTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
// A view that draws nothing and records what the view system does to it: the payload it was made
// from, and a log of its resizes. The overrides with empty bodies exist to satisfy the interface.
class CameraTestView final : public SceneView
{
public:
    explicit CameraTestView(const CameraRenderPayload& p) : payload(p) {}
    int32_t GetPriority() const override { return priority; }
    fRenderTexture* GetOutputTexture() const override { return nullptr; }
    fRenderVec4 GetViewportMin() const override { return {storedViewportMin[0], storedViewportMin[1]}; }
    fRenderVec4 GetViewportMax() const override { return {storedViewportMax[0], storedViewportMax[1]}; }
    // A 1000 x 500 target under the stored corners.
    void GetOutputSize(uint32_t* w, uint32_t* h) const override
    {
        *w = uint32_t(std::lround((storedViewportMax[0] - storedViewportMin[0]) * 500.0f));
        *h = uint32_t(std::lround((storedViewportMax[1] - storedViewportMin[1]) * 250.0f));
    }
    void BuildFrameGraph(uint32_t, uint32_t) override {}
    void ReleaseFrameGraph() override {}
    // A view's resize reads its camera, which the property updates write.
    void Resize(uint32_t w, uint32_t h) override
    {
        resizes += std::to_string(w) + "x" + std::to_string(h) + " ";
        // The near plane at the moment of the resize shows whether a property update was delivered
        // before it or after it.
        resizeNears.push_back(camera.ZNear);
    }
    void SetCameraTransform(const fTransformQ&) override {}
    void FrameUpdate(const fTransformQ&, bool, bool) override {}
    void ApplyParameterTable(const fRenderParameterGroup&) override {}
    void ApplyParameterValue(const fRenderParameter&) override {}
    void ApplyQualitySettings(const RenderQualitySettings&) override {}
    void ApplyGamma(float) override {}
    void AddBinding(fRenderDirectionalLight*, uint32_t) override {}
    void RemoveBinding(fRenderDirectionalLight*) override {}
    uint32_t MainRenderViewFlags() const override { return 0; }
    void SetEffectLevel(int32_t) override {}

    // A copy taken at construction. Later updates change the view's camera and stored fields, not
    // this, so it shows what the view was created with.
    CameraRenderPayload payload;
    std::string resizes;
    std::vector<float> resizeNears;
};

class CameraTestViewFactory final : public SceneViewFactory
{
public:
    // The factory keeps no pointer to what it makes; the caller takes over the new view.
    SceneView* CreateView(uint32_t, const SceneViewCameraRecord& record) override { return new CameraTestView(record); }
};

CameraSpec CameraTestSpec(int32_t priority = 0, int32_t lighting = 0)
{
    CameraSpec s{};
    s.viewportMin[0] = s.viewportMin[1] = -1.0f;
    s.viewportMax[0] = s.viewportMax[1] = 1.0f;
    s.zNear = 0.5f;
    s.zFar = 300.0f;
    s.zBias = 0.25f;
    // Deliberately different from the 16:9 that the fixture sets for the display. With
    // useDisplayAspect at 1, a test can tell from the result which of the two was used.
    s.aspectRatio = 1.0f;
    // The specification is in degrees, while the frustum row and the payload hold radians.
    s.fieldOfViewYDegrees = 60.0f;
    s.priority = priority;
    s.lightingComplexity = lighting;
    s.viewFlag = 1;
    s.viewName = "ParkView";
    s.viewOption = 0;
    s.useDisplayAspect = 1;
    return s;
}

float CameraBitsAsFloat(uint32_t bits)
{
    // Copies the bit pattern instead of converting the number, so 0x3F400000 gives 0.75. Reading a
    // float through a cast pointer would break the aliasing rules.
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

class CameraComponent : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        // The display aspect is shared state that outlives the test, so the old value is kept here
        // and put back in TearDown.
        keptAspect = CameraDisplayAspect();
        CameraDisplayAspect() = 16.0f / 9.0f;
        // Held by pointer so that the manager is made after the global symbol table and destroyed
        // before that table is released.
        cameras = std::make_unique<CameraComponentManager>();
        table.Attach(&world.messaging, &world.transforms);
        table.Shadows().SetFrustumSource(&frusta);
        backend.AttachToWorld(&world.messaging, &table, nullptr);
        backend.Start();
        views = new SceneGraphViewSystem(&factory);
        backend.SetSubSystem(SceneGraphBackend::kViews, views);
        views->Init(&backend, &renderSystem, nullptr, nullptr);
        cameras->SetManagers(&world.transforms, &frusta, &subsets);
        cameras->AttachRender(&table, &backend);
    }
    void TearDown() override
    {
        // The camera manager goes first, while the render table, the backend and the other
        // managers it was attached to still exist.
        cameras.reset();
        views->Shutdown();
        // The backend is a member and outlives this function, so its slot is cleared once the view
        // system has shut down.
        backend.SetSubSystem(SceneGraphBackend::kViews, nullptr);
        CameraDisplayAspect() = keptAspect;
        SymbolTable::ReleaseGlobal();
    }
    void Add(EntityID e, const CameraSpec& spec, float x = 0, float y = 0, float z = 0, fQuaternion q = fQuaternion::Identity())
    {
        // The transform, frustum and subset rows are added before the camera, because adding the
        // camera writes its own values into the last two.
        world.AddTransform(e, 0, x, y, z, q);
        const CullingFrustumSpec f{10.0f, 1.0f, 1.0f, 2.0f};
        const SubsetCullSpec subset{0};
        // The batches hold addresses of f, subset and spec, so those have to stay alive until the
        // Add calls below return.
        Entity::NativeAddBatch fb, sb, cb;
        fb.PushBack({e, &f});
        sb.PushBack({e, &subset});
        cb.PushBack({e, &spec});
        frusta.AddComponentsToEntities(fb, nullptr);
        subsets.AddComponentsToEntities(sb, nullptr);
        ASSERT_TRUE(cameras->AddComponentsToEntities(cb, nullptr));
    }
    void Remove(EntityID e)
    {
        fLiteArray<EntityID> list;
        list.PushBack(e);
        // Takes away the camera component alone; the transform, frustum and subset rows of the
        // entity stay.
        cameras->RemoveComponentFromEntities(list);
    }
    CameraTestView* ViewOf(EntityID e) const
    {
        const RenderTransformID h = table.FindHandle(e);
        // Null covers two cases: the entity has no render handle, or it has one but its view has
        // not been made yet. The cast holds because the factory here makes no other kind of view.
        return h == kNoRenderTransform ? nullptr : static_cast<CameraTestView*>(views->FindView(h));
    }
    // The properties posted and not yet delivered: property to value bits.
    std::map<uint32_t, uint32_t> PostedProperties()
    {
        // Keyed by property and not by entity, so two posts of the same property collapse into the
        // last one. Reading does not consume the messages; they stay posted until dropped or
        // applied.
        std::map<uint32_t, uint32_t> out;
        for (Messaging::Message* m : world.Posted(CameraPropertyUpdate::kCode))
            out[static_cast<CameraPropertyUpdate*>(m)->property] = static_cast<CameraPropertyUpdate*>(m)->valueBits;
        return out;
    }

    float keptAspect = 0.0f;
    SceneGraphTestWorld world;
    CullingFrustumComponentManager frusta;
    SubsetCullComponentManager subsets;
    RenderComponentTable table;
    // Members are destroyed in reverse order, so the factory and the render system below go before
    // the backend does. The view system uses both, which is why it is shut down in TearDown and
    // not left to the destructors.
    SceneGraphBackend backend;
    RenderSystem renderSystem;
    CameraTestViewFactory factory;
    SceneGraphViewSystem* views = nullptr;  // owned by the backend
    std::unique_ptr<CameraComponentManager> cameras;
};
}  // namespace

TEST_F(CameraComponent, ACameraMakesOneViewFromItsPayload)
{
    Add(5, CameraTestSpec(3, 1));
    const float fov = 60.0f * 0.017453292f;
    const CullingFrustumComponentManager::Frustum* f = frusta.rows.Find(5);
    // The row was added with 10, 1, 1, 2, so these values show that adding the camera overwrote
    // it, with the angle turned into radians and the display's aspect in place of the
    // specification's 1.0.
    EXPECT_FLOAT_EQ(f->fieldOfView, fov);
    EXPECT_FLOAT_EQ(f->aspect, 16.0f / 9.0f);
    EXPECT_EQ(f->zNear, 0.5f);
    EXPECT_EQ(f->zFar, 300.0f);
    // The subset was added as 0, so the camera changed it.
    EXPECT_EQ(subsets.SubsetOf(5), 2);
    // The camera is registered for shadows because its lighting complexity is 1; a complexity of 0
    // takes it out of the registry, as the setter test shows.
    EXPECT_EQ(table.Shadows().FrustumCount(), 1u);
    EXPECT_EQ(cameras->FindRow(5)->aspectRatio, 1.0f);  // the row keeps the value as set

    EXPECT_EQ(ViewOf(5), nullptr);  // views come with the apply step
    backend.ApplyLifetimeDataAndUpdateMessages();
    ASSERT_EQ(views->Views().Count(), 1u);
    const CameraTestView* view = ViewOf(5);
    ASSERT_NE(view, nullptr);
    const CameraRenderPayload& p = view->payload;
    EXPECT_EQ(p.viewportMin[0], -1.0f);
    EXPECT_EQ(p.viewportMax[1], 1.0f);
    EXPECT_FLOAT_EQ(p.aspectRatio, 16.0f / 9.0f);
    EXPECT_FLOAT_EQ(p.fieldOfViewY, fov);
    EXPECT_EQ(p.zBias, 0.25f);
    EXPECT_EQ(p.priority, 3);
    EXPECT_EQ(p.viewFlag, 1);
    EXPECT_STREQ(p.viewName.GetText(), "ParkView");
    EXPECT_EQ(view->lightingComplexity, 1);
    // The fixed options of a camera's view.
    EXPECT_EQ(p.useAmbientOcclusion, 1);
    EXPECT_EQ(p.useScreenSpaceReflection, 0);
    EXPECT_EQ(p.useGrid, 1);
    EXPECT_EQ(p.useHighlight, 1);
    EXPECT_EQ(p.fixedSize, 0);
    EXPECT_EQ(p.volumeAtmosphericsQuality, 2);
    EXPECT_EQ(p.atmosphericsOptionB, 1);
    EXPECT_EQ(p.atmosphericsOptionD, 4);
    EXPECT_EQ(p.colourFormat, 21);
    EXPECT_EQ(p.width, 256);

    // The row and the shadow frustum go at once, but the view stays until the next apply step.
    // After that step the view and payload references above are no longer valid.
    Remove(5);
    EXPECT_EQ(table.Shadows().FrustumCount(), 0u);
    EXPECT_EQ(cameras->FindRow(5), nullptr);
    backend.ApplyLifetimeDataAndUpdateMessages();
    EXPECT_TRUE(views->Views().IsEmpty());
}

TEST_F(CameraComponent, SettersPostTheirPropertyAndKeepTheFrustumInStep)
{
    Add(7, CameraTestSpec(0, 2));
    // Delivers the messages from adding the camera, so that what is counted below comes from the
    // setters.
    backend.ApplyLifetimeDataAndUpdateMessages();
    frusta.rows.Set(7, {9.0f, 9.0f, 9.0f, 9.0f});
    struct Case
    {
        const char* name;
        void (*set)(CameraComponentManager&);
        // The numbers are the property codes in the message: 0 near, 1 far, 2 bias, 3 aspect and 4
        // field of view, with 6 for the lighting complexity further down.
        uint32_t property;
        float posted;
        CullingFrustumComponentManager::Frustum frustum;
    };
    // SetFOVY passes 0.8 through unconverted, so unlike the specification it takes radians. With
    // the display flag set, the 1.0 given to SetAspectRatio is ignored and 16/9 is posted.
    const Case cases[] = {
        {"near", [](CameraComponentManager& c) { c.SetZNear(7, 0.75f); }, 0, 0.75f, {9, 9, 0.75f, 9}},
        {"far", [](CameraComponentManager& c) { c.SetZFar(7, 500.0f); }, 1, 500.0f, {9, 9, 9, 500.0f}},
        {"bias leaves the frustum", [](CameraComponentManager& c) { c.SetZBias(7, 0.5f); }, 2, 0.5f, {9, 9, 9, 9}},
        {"field of view", [](CameraComponentManager& c) { c.SetFOVY(7, 0.8f); }, 4, 0.8f, {0.8f, 9, 9, 9}},
        {"display aspect", [](CameraComponentManager& c) { c.SetAspectRatio(7, 1.0f, true); }, 3, 1.7777778f, {9, 1.7777778f, 9, 9}},
        {"own aspect", [](CameraComponentManager& c) { c.SetAspectRatio(7, 1.25f, false); }, 3, 1.25f, {9, 1.25f, 9, 9}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The 9s mark untouched fields. Without this reset, a value written by one case would
        // still be there in the next.
        frusta.rows.Set(7, {9.0f, 9.0f, 9.0f, 9.0f});
        c.set(*cameras);
        const std::map<uint32_t, uint32_t> posted = PostedProperties();
        // Asserted before begin() is read, and it also proves that a setter posts no second
        // property.
        ASSERT_EQ(posted.size(), 1u);
        ASSERT_EQ(posted.begin()->first, c.property);
        EXPECT_FLOAT_EQ(CameraBitsAsFloat(posted.begin()->second), c.posted);
        const CullingFrustumComponentManager::Frustum* f = frusta.rows.Find(7);
        EXPECT_FLOAT_EQ(f->fieldOfView, c.frustum.fieldOfView);
        EXPECT_FLOAT_EQ(f->aspect, c.frustum.aspect);
        EXPECT_FLOAT_EQ(f->zNear, c.frustum.zNear);
        EXPECT_FLOAT_EQ(f->zFar, c.frustum.zFar);
        // Nothing is applied in this loop, so the message would otherwise still be posted in the
        // next case and its size check would fail.
        world.Drop(CameraPropertyUpdate::kCode);
    }

    // Lighting complexity: 2 to 3 posts without touching the registry; to 0 leaves it; the same
    // value posts nothing.
    cameras->SetLightingComplexity(7, 3);
    // This property carries a plain integer in its value bits, where the earlier ones carry the
    // bits of a float.
    EXPECT_EQ(PostedProperties(), (std::map<uint32_t, uint32_t>{{6, 3u}}));
    EXPECT_EQ(table.Shadows().FrustumCount(), 1u);
    world.Drop(CameraPropertyUpdate::kCode);
    cameras->SetLightingComplexity(7, 3);
    EXPECT_TRUE(PostedProperties().empty());
    cameras->SetLightingComplexity(7, 0);
    EXPECT_EQ(table.Shadows().FrustumCount(), 0u);
    world.Drop(CameraPropertyUpdate::kCode);

    // An entity without a camera changes nothing.
    cameras->SetZNear(99, 1.0f);
    cameras->SetLightingComplexity(99, 1);
    const float mn[2] = {0, 0}, mx[2] = {1, 1};
    cameras->SetViewport(99, mn, mx);
    EXPECT_TRUE(PostedProperties().empty());
    EXPECT_EQ(world.Posted(CameraViewportUpdate::kCode).Count(), 0u);
}

TEST_F(CameraComponent, MessagesReachTheViewInTheCameraTasks)
{
    Add(8, CameraTestSpec());
    views->Enable();
    backend.ApplyLifetimeDataAndUpdateMessages();
    CameraTestView* view = ViewOf(8);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->active);
    // The right edge moves to the middle, so the resize is 1 * 500 by 2 * 250, which gives the
    // 500x500 expected below.
    const float mn[2] = {-1, -1}, mx[2] = {0, 1};
    cameras->SetViewport(8, mn, mx);
    cameras->SetZNear(8, 2.0f);
    cameras->SetZBias(8, 0.125f);
    cameras->SetLightingComplexity(8, 1);
    // One apply step delivers the four changes, and a single resize is logged for them.
    backend.ApplyLifetimeDataAndUpdateMessages();
    EXPECT_EQ(view->storedViewportMax[0], 0.0f);
    EXPECT_EQ(view->resizes, "500x500 ");
    EXPECT_EQ(view->camera.ZNear, 2.0f);
    EXPECT_EQ(view->zBias, 0.125f);
    EXPECT_EQ(view->lightingComplexity, 1);
    views->Disable();
}

// With workers, a frame's viewport and property updates are delivered in one camera task,
// viewports first: a resize never runs beside a property change of the same view (tsan), and it
// sees the camera as the frame's property updates found it.
TEST_F(CameraComponent, AFramesViewportAndPropertyUpdatesReachTheViewOneAfterTheOther)
{
    Add(8, CameraTestSpec());
    views->Enable();
    backend.ApplyLifetimeDataAndUpdateMessages();
    CameraTestView* view = ViewOf(8);
    ASSERT_TRUE(view && view->active);
    const float firstNear = view->camera.ZNear;
    RunAsMainTask(4, false, [&] {
        for (int i = 1; i <= 40; ++i)
        {
            // The right edge alternates between 0.5 and 0, so the viewport differs from the frame
            // before and each frame brings a resize.
            const float mn[2] = {-1, -1}, mx[2] = {float(i % 2) * 0.5f, 1};
            cameras->SetViewport(8, mn, mx);
            cameras->SetZNear(8, float(i));
            cameras->SetAspectRatio(8, 1.0f + float(i), false);
            backend.ApplyLifetimeDataAndUpdateMessages();
            // A failed assertion returns from the lambda and not from the test, so the views are
            // still disabled afterwards.
            ASSERT_EQ(view->resizeNears.size(), size_t(i));
            // The resize sees the near plane of the previous frame: in frame 3 it records 2, and
            // then the property update sets 3. The first frame sees the value from the
            // specification.
            EXPECT_EQ(view->resizeNears.back(), i == 1 ? firstNear : float(i - 1)) << "viewports go first";
            EXPECT_EQ(view->camera.ZNear, float(i));
        }
    });
    views->Disable();
}

TEST_F(CameraComponent, ACameraWithoutARenderSideChangesOnlyItsRow)
{
    CameraComponentManager alone;
    // AttachRender is left out on purpose, so this manager has neither a table nor a backend.
    alone.SetManagers(&world.transforms, &frusta, &subsets);
    world.AddTransform(3);
    frusta.rows.Set(3, {9.0f, 9.0f, 9.0f, 9.0f});
    const CameraSpec spec = CameraTestSpec(0, 1);
    Entity::NativeAddBatch batch;
    batch.PushBack({3, &spec});
    alone.AddComponentsToEntities(batch, nullptr);
    EXPECT_EQ(table.Shadows().FrustumCount(), 0u);
    // Set again because adding the camera may have touched the row; the check below then depends
    // on SetZNear alone.
    frusta.rows.Set(3, {9.0f, 9.0f, 9.0f, 9.0f});
    alone.SetZNear(3, 4.0f);
    EXPECT_EQ(alone.FindRow(3)->zNear, 4.0f);
    // The setter updates the frustum row only together with a render side; without one it stops at
    // the camera's own row.
    EXPECT_EQ(frusta.rows.Find(3)->zNear, 9.0f);
    EXPECT_TRUE(PostedProperties().empty());
}

TEST_F(CameraComponent, TheMainCameraIsAlwaysACamera)
{
    Add(1, CameraTestSpec(), 4, 5, 6);
    float at[3];
    EXPECT_FALSE(cameras->MainCameraPosition(at));
    cameras->SetMainCameraID(2);  // no camera: unchanged
    // An id of 0 means that there is no main camera, and then asking for its position returns
    // false.
    EXPECT_EQ(cameras->GetMainCameraID(), 0u);
    cameras->SetMainCameraID(1);
    EXPECT_EQ(cameras->GetMainCameraID(), 1u);
    cameras->SetMainCameraID(2);
    EXPECT_EQ(cameras->GetMainCameraID(), 1u);
    ASSERT_TRUE(cameras->MainCameraPosition(at));
    EXPECT_EQ(at[1], 5.0f);
    // Zero is accepted although it is no camera, because it clears the choice. An id such as 2,
    // which has no camera, is refused and the old one stays.
    cameras->SetMainCameraID(0);
    EXPECT_EQ(cameras->GetMainCameraID(), 0u);
    cameras->SetMainCameraID(1);
    // Removing the main camera clears the id, so it can't be left naming an entity without a
    // camera.
    Remove(1);
    EXPECT_EQ(cameras->GetMainCameraID(), 0u);
}

TEST_F(CameraComponent, PickingAndProjectionUseTheCamerasTransformsAndDisplayAspect)
{
    // Camera 1 looks along +x from (1, 2, 3) over the whole screen; camera 2, higher, over the
    // top-right quarter.
    const float s = std::sqrt(0.5f);
    // The quaternion is a quarter turn about y. It takes the camera's forward +z to +x and its
    // right to -z, so a point left of the centre gives a positive z direction.
    Add(1, CameraTestSpec(0), 1, 2, 3, fQuaternion(0, s, 0, s));
    CameraSpec corner = CameraTestSpec(5);
    // Both viewports contain the middle of the screen; camera 2 has priority 5 against 0 and so
    // wins where they overlap.
    corner.viewportMin[0] = corner.viewportMin[1] = 0.0f;
    Add(2, corner, 0, 0, -10);
    uint64_t hit = 77;
    float origin[3], direction[3];
    ASSERT_TRUE(cameras->ScreenPointToRay(0.25f, 0.5f, hit, origin, direction));
    EXPECT_EQ(hit, 1u);
    EXPECT_EQ(origin[2], 3.0f);
    // Halfway left on a 16:9 display: local (-0.5 a h, 0, 1), turned to look along +x.
    EXPECT_NEAR(direction[2] / direction[0], 0.5f * 16.0f / 9.0f * std::tan(30.0f * 0.017453292f), 1e-5f);
    EXPECT_NEAR(direction[1], 0.0f, 1e-6f);
    // The point lies exactly on the lower left corner of camera 2's viewport, so the edge counts
    // as inside.
    ASSERT_TRUE(cameras->ScreenPointToRay(0.5f, 0.5f, hit, origin, direction));  // the corner's edge
    EXPECT_EQ(hit, 2u);
    EXPECT_EQ(origin[2], -10.0f);

    // A point one unit right at depth ten on a 16:9 display.
    const float point[3] = {1, 0, 0};
    float screen[4];
    cameras->WorldToScreen(2, point, screen);
    const float c = 1.0f / std::tan(30.0f * 0.017453292f);
    // With c about 1.732 the result is 0.5 + 0.5 * 1.732 / 17.78, about 0.549. Camera 2's quarter
    // viewport plays no part in it: the centre is 0.5 as for the full screen.
    EXPECT_NEAR(screen[0], 0.5f * c / (16.0f / 9.0f * 10.0f) + 0.5f, 1e-6f);
    EXPECT_NEAR(screen[1], 0.5f, 1e-6f);
    cameras->WorldToScreen(9, point, screen);
    // There is no camera 9, and the fourth value of 0 tells the caller so.
    EXPECT_EQ(screen[3], 0.0f);

    // Outside every viewport once camera 1 shrinks to the left quarter.
    const float mn[2] = {-1, -1}, mx[2] = {-0.5f, 1};
    // Picking reads the camera's row, so the new viewport counts at once, without an apply step.
    cameras->SetViewport(1, mn, mx);
    // Screen y grows upwards, so 0.25 is -0.5 in viewport units and falls below camera 2's
    // quarter, while x of 0.5 is right of camera 1's strip. On a miss the entity id is left as it
    // was, hence the marker 77.
    hit = 77;
    EXPECT_FALSE(cameras->ScreenPointToRay(0.5f, 0.25f, hit, origin, direction));
    EXPECT_EQ(hit, 77u);
    EXPECT_EQ(direction[2], 1.0f);
}

TEST_F(CameraComponent, ADisplayAspectChangeReachesTheCamerasThatFollowIt)
{
    Add(1, CameraTestSpec());
    CameraSpec own = CameraTestSpec();
    own.useDisplayAspect = 0;
    own.aspectRatio = 2.0f;
    Add(2, own);
    backend.ApplyLifetimeDataAndUpdateMessages();
    // The aspect is still the one the cameras were added with, so nothing is posted.
    cameras->UpdateDisplayAspect();
    EXPECT_TRUE(PostedProperties().empty());
    CameraDisplayAspect() = 1.25f;
    cameras->UpdateDisplayAspect();
    // One message for two cameras: camera 2 has its own aspect and is passed over, and its frustum
    // stays at 2.0.
    const auto& posted = world.Posted(CameraPropertyUpdate::kCode);
    ASSERT_EQ(posted.Count(), 1u);
    const auto* m = static_cast<const CameraPropertyUpdate*>(posted[0]);
    EXPECT_EQ(m->handle, table.FindHandle(1));
    EXPECT_EQ(m->property, 3u);
    EXPECT_EQ(m->FloatValue(), 1.25f);
    EXPECT_EQ(frusta.rows.Find(1)->aspect, 1.25f);
    EXPECT_EQ(frusta.rows.Find(2)->aspect, 2.0f);
}
