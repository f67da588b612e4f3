// The path render component on the render thread: the game services post each payload as 'pgum'
// on the world's queue with the path system's render handle, and the frame's delivery hands the
// batch to the component's receiver on the render thread, which builds the surfaces there.
#include "Src/Game/Paths/PathRenderComponent.h"

#include "PathRenderFake.h"
#include "PathTestPart.h"
#include "PathsTestFixture.h"
#include "Src/Game/Paths/PathGameServices.h"
#include "Src/Game/Paths/PathGeometryUpdateMessage.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "render/views/RenderComponentTable.h"
#include "render/views/RenderHandleRecords.h"
#include "tests/core/tasks/TaskTestSupport.h"
#include "tests/core/world/MessagingTestSupport.h"

#include <atomic>

using namespace PathsTest;

namespace
{
// Path materials for the render side, noting every lookup made off the render thread.
class RenderThreadMaterials final : public PathRenderServices
{
public:
    bool FindPathMaterial(const char* name, PathMaterialData& out) const override
    {
        // An off-thread lookup is only counted and still answered below, so the build runs on and
        // the test checks the total once after the delivery.
        if (!TaskScheduler::IsAffinityThread(kTaskAffinityRender))
            offRenderThread.fetch_add(1);
        return materials.FindPathMaterial(name, out);
    }
    // The services from here on find nothing or do nothing, so material lookups are the one source
    // of outside data for the surfaces built in these tests.
    bool FindSupportData(const char*, PathSupportData&) const override { return false; }
    bool FindExtrusionData(const char*, PathExtrusionData&) const override { return false; }
    bool FindExtrusionMesh(const char*, float&, const void*&) const override { return false; }
    bool FindTerrainGradient(EntityID, const fVector3&, fVector3&) const override { return false; }
    uint64_t AddTerrainDecal(EntityID, const std::string&, const std::vector<PathDecalOutlineEntry>&, float,
                             float) override
    {
        return 0;
    }
    void RemoveTerrainDecal(EntityID, uint64_t) override {}
    void SetPartShapeFlags(EntityID, uint16_t) override {}
    bool DrawsAsPath(const IPathPart&) const override { return true; }
    // The tests post through PathGameServices instead, so a payload handed to this side goes
    // nowhere.
    void PostGeometryUpdate(int32_t, const PathGeometryUpdatePayloadRef&) override {}

    PathRenderFake materials;
    // Mutable because the const lookup writes to it, and atomic because lookups may run on another
    // thread than the one reading the total.
    mutable std::atomic<int> offRenderThread{0};
};

// Each part reaches 1 to either side of x, so the parts at 0, 10 and 20 span -1 to 1, 9 to 11 and
// 19 to 21 and never touch.
PathPartRef Raised(float x)
{
    TestPartDesc d = RectanglePart(x, 0.0f, 1.0f, 1.0f, 2.0f);
    d.grounded = false;
    return TestPathPart::Make(d);
}
} // namespace

using PathRenderComponentConcurrent = PathsFixture;

TEST_F(PathRenderComponentConcurrent, TheRenderThreadBuildsSurfacesFromDeliveredMessages)
{
    // Declared before the manager built on its registry, so it is destroyed after it.
    PrivateMessageTypes types;
    Messaging::Manager messaging(nullptr, types.registry);
    messaging.Init();
    PathWorldLinks links;
    links.messaging = &messaging;
    PathGameServices services(links, nullptr, nullptr);
    RenderThreadMaterials materials;
    PathPartRef a = Raised(0.0f), b = Raised(10.0f), elsewhere = Raised(20.0f);
    {
        // The inner scope ends the component's life before the reference count of a part is
        // checked at the end.
        PathRenderComponent component(&materials);
        ASSERT_TRUE(component.RegisterReceiver(&messaging));
        // The handle has to be known before the delivery: a payload for a handle the component
        // lacks, such as 6 below, builds no surface.
        component.AddPathSystem(5);
        RunAsMainTask(2, true, [&] {
            PathGeometryUpdatePayloadRef payload(new PathGeometryUpdatePayload);
            for (const PathPartRef& p : {a, b})
            {
                payload->SetState(p, PathDrawState_Committed);
                payload->SetVisible(p, true);
            }
            services.PostGeometryUpdate(5, payload);
            PathGeometryUpdatePayloadRef other(new PathGeometryUpdatePayload);
            other->SetState(elsewhere, PathDrawState_Committed);
            services.PostGeometryUpdate(6, other);  // a handle the component does not hold
            // Posting does not look at whether a receiver holds the handle, so both payloads
            // count.
            EXPECT_EQ(services.Recorded().posted, 2u);
            EXPECT_EQ(component.SurfaceObjectCount(), 0u) << "nothing is applied before the delivery";
            // The results are read straight after this call, so the render thread's work must be
            // finished when it returns.
            messaging.DeliverRemainingMessages();
            // The two equal counts have different sources: the payloads for handles 5 and 6 both
            // count as applied, while the two surfaces are those of a and b from the first payload
            // alone.
            EXPECT_EQ(component.MessagesApplied(), 2u);
            EXPECT_EQ(component.SurfaceObjectCount(), 2u);
            // The messages are given back after the delivery: only the caller's references stay.
            EXPECT_EQ(payload->RefCount(), 1);
        });
        EXPECT_EQ(materials.offRenderThread.load(), 0);
        const PathRenderSide::RenderObject* object = component.Side().Object(5);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->parts.count(a.Get()), 1u);
        EXPECT_EQ(object->parts.at(b.Get())->surfaces[0].material, "Standard_01_S0");
        component.RemovePathSystem(5);
    }
    // The one reference left is the test's own. The payload held the part too, but it went out of
    // scope with the task above.
    EXPECT_EQ(a->RefCount(), 1) << "the render objects let go of their parts";
}

// As its kind's handler the component follows the path systems' records through the backend's
// apply step: an addition makes the render object, a removal drops it, and the receiver comes
// with the backend's start.
using PathRenderComponentHandler = PathsFixture;

// Unlike the test above, nothing here calls AddPathSystem or RegisterReceiver: the record, the
// apply step and the backend's start must bring about the same state.
TEST_F(PathRenderComponentHandler, TheApplyStepAddsAndRemovesThePathSystems)
{
    PrivateMessageTypes types;
    Messaging::Manager messaging(nullptr, types.registry);
    messaging.Init();
    RenderComponentTable table;
    table.Attach(&messaging, nullptr);
    SceneGraphBackend backend;
    backend.AttachToWorld(&messaging, &table, nullptr);
    RenderThreadMaterials materials;
    // The pointer is kept to look inside the handler after it is passed to the records, and it is
    // read until after the last record is removed.
    auto* component = new PathRenderComponent(&materials);
    RenderHandleRecords records;
    records.Attach(&table, &backend, "paths", component);
    // The handle is usable at once, but the render object follows only when the pending change
    // list is applied.
    const uint32_t handle = records.Add(0x51);
    EXPECT_EQ(component->Side().Object(int32_t(handle)), nullptr) << "not before the apply step";
    table.RecycleReleasedHandles();
    backend.Apply(table.DetachPendingChangeList());
    EXPECT_NE(component->Side().Object(int32_t(handle)), nullptr);
    EXPECT_EQ(backend.KindRecords(backend.KindAt(0)), 1);
    EXPECT_STREQ(backend.KindName(backend.KindAt(0)), "paths");
    // This must come before the post, since the component has no receiver for the message until
    // the backend starts.
    backend.Start();
    PathGeometryUpdatePayloadRef payload(new PathGeometryUpdatePayload);
    PathPartRef part = Raised(0.0f);
    payload->SetState(part, PathDrawState_Committed);
    payload->SetVisible(part, true);
    PathWorldLinks links;
    links.messaging = &messaging;
    PathGameServices services(links, nullptr, nullptr);
    RunAsMainTask(2, true, [&] {
        // The record's handle is also the message's address, cast because the services take it
        // signed.
        services.PostGeometryUpdate(int32_t(handle), payload);
        messaging.DeliverRemainingMessages();
    });
    EXPECT_EQ(component->MessagesApplied(), 1u);
    EXPECT_EQ(component->SurfaceObjectCount(), 1u);
    // This only queues the removal. The object, which still holds a surface, goes when the next
    // change list is applied.
    records.Remove(handle);
    table.RecycleReleasedHandles();
    backend.Apply(table.DetachPendingChangeList());
    EXPECT_EQ(component->Side().Object(int32_t(handle)), nullptr);
    // The kind itself stays listed at index 0 with no records left.
    EXPECT_EQ(backend.KindRecords(backend.KindAt(0)), 0);
    backend.Stop();
}
