// The scene graph's posting functions as the render side receives them: named view parameters
// reach the parameter listeners with their names and values, blends arrive blended, and
// visibility providers bind and unbind render objects after their checks.
#include "render/views/SceneGraphPosting.h"

#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/fRenderParameterValues.h"
#include "render/views/BoundingVolumeComponentManager.h"
#include "render/views/SceneGraphBackend.h"
#include "render/views/SceneGraphMessages.h"
#include "tests/render/views/SceneGraphTestWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Records what the backend hands to a parameter listener. Both vectors grow together, so an index
// means the same parameter in each, and they hold string copies that do not depend on the
// parameter object afterwards.
struct PostedParameters final : SceneParameterListener
{
    bool ReadyForParameters() override { return true; }
    void ApplyParameter(const fRenderParameter& p) override { seen.push_back(std::string(p.ToString().CStr())); names.push_back(p.GetName().GetText()); }
    std::vector<std::string> seen;
    std::vector<std::string> names;
};

// Parameter names are interned: the global symbol table lives as long as the fixture.
struct PostingSymbols
{
    PostingSymbols() { SymbolTable::CreateGlobal(); }
    ~PostingSymbols() { SymbolTable::ReleaseGlobal(); }
};

struct SceneGraphPostingFixture : ::testing::Test
{
    // Comes before the other members so that the symbol table exists when they are built and is
    // released after they are gone.
    PostingSymbols symbols;
    SceneGraphTestWorld world;
    RenderComponentTable table;
    SceneGraphBackend backend;
    PostedParameters listener;
    SceneGraphPostingFixture()
    {
        table.Attach(&world.messaging, &world.transforms);
        backend.AttachToWorld(&world.messaging, &table, nullptr);
        backend.Start();
        backend.AddParameterListener(&listener);
    }
    // Undoes the set-up in reverse. The body runs before any member is destroyed, so the listener
    // is still alive while it is being removed.
    ~SceneGraphPostingFixture() override
    {
        backend.RemoveParameterListener(&listener);
        backend.Stop();
    }
    // Takes posted parameters to the listener in two steps: the queue is swapped and handed to its
    // receivers, then the backend sets up a frame. The tests look at the listener after both.
    void DeliverParameters()
    {
        world.Deliver(SceneGraphParameterChange::kCode);
        backend.FrameSetUp(0, 0);
    }
};

TEST_F(SceneGraphPostingFixture, NamedParametersPickTheirNameByChannelAndOthersPostNothing)
{
    Messaging::Manager* m = &world.messaging;
    const float edge[4] = {1, 0.5f, 0.25f, 1}, fill[4] = {0, 0, 1, 0.5f};
    // Channel first, then the value: channel 2 ends the parameter's name and 7 is its value.
    // SetUIColourBinding takes them the other way round.
    EXPECT_TRUE(SceneGraphPosting::SetHighlightBehaviour(m, 2, 7));
    EXPECT_TRUE(SceneGraphPosting::SetHighlightEdgeColour(m, 0, edge));
    EXPECT_TRUE(SceneGraphPosting::SetHighlightFillColour(m, 3, fill));
    EXPECT_TRUE(SceneGraphPosting::SetUIColourBinding(m, 0x80FF0000u, 1));
    // Index 4 is refused by both setters, while 0 to 3 are accepted in the calls above.
    EXPECT_FALSE(SceneGraphPosting::SetHighlightBehaviour(m, 4, 1));
    EXPECT_FALSE(SceneGraphPosting::SetUIColourBinding(m, 1, 4));
    // Four of the six calls posted. This must be counted before delivery, which swaps the buffer
    // that Posted reads.
    EXPECT_EQ(world.Posted(SceneGraphParameterChange::kCode).Count(), 4u);
    DeliverParameters();
    EXPECT_EQ(listener.names, (std::vector<std::string>{"View.Highlight.Behaviour.Channel2", "View.Highlight.Colours.Edge.Channel0",
                                                        "View.Highlight.Colours.Fill.Channel3", "View.Bindings.UIColour1"}));
    ASSERT_EQ(listener.seen.size(), 4u);
    // Looks for the digit alone, so the test does not depend on the layout of the printed text.
    EXPECT_NE(listener.seen[0].find('7'), std::string::npos) << listener.seen[0];
}

TEST_F(SceneGraphPostingFixture, ABlendArrivesAsTheFirstObjectMovedTowardTheSecond)
{
    // Both ends carry the same name, with values 0 and 10. The test hands the two objects over and
    // neither deletes nor touches them again.
    auto* from = new fRenderParameterFloat("View.Test.Value", 0.0f, 0.0f, 10.0f, true);
    auto* to = new fRenderParameterFloat("View.Test.Value", 10.0f, 0.0f, 10.0f, true);
    ASSERT_TRUE(SceneGraphPosting::PostParameterBlend(&world.messaging, from, to, 0.25f));
    const auto* posted = static_cast<const SceneGraphParameterChange*>(world.Posted(SceneGraphParameterChange::kCode)[0]);
    // The message is inspected before delivery, because delivery releases the batch. It still
    // carries the weight 0.25, not a blended value.
    EXPECT_EQ(posted->kind, 1u);
    EXPECT_EQ(posted->value, 0.25f);
    DeliverParameters();
    ASSERT_EQ(listener.seen.size(), 1u);
    // A quarter of the way from 0 to 10 is 0 + 0.25 * 10 = 2.5.
    EXPECT_NE(listener.seen[0].find("2.5"), std::string::npos) << listener.seen[0];
}

TEST_F(SceneGraphPostingFixture, VisibilityProvidersAreCheckedThenBoundOrUnbound)
{
    BoundingVolumeComponentManager volumes;
    volumes.Bind(&world.transforms, &world.messaging);
    // Three entities for the three cases: 1 gets a render object but no volume, 2 a volume but no
    // render object, and 3 neither.
    world.AddTransform(1);
    world.AddTransform(2);
    world.AddTransform(3);
    const float c[3] = {0, 0, 0};
    const uint32_t group = volumes.AddEntity(2, c, 1.0f);
    const auto added = table.AddEntity(1, world.transforms.GetTransformIndex(1));
    // The lifetime record, applied on the next line, goes in before any binding, since the later
    // checks look up the object's backend row by this handle.
    table.PendingChangeList().AddRecord(added.handle, 0, 0, true);
    backend.ApplyLifetimeDataAndUpdateMessages();
    using R = SceneGraphPosting::ProviderResult;
    // The three refusals differ in one point each: a null object, an object without a render
    // handle, and a provider without a volume.
    EXPECT_EQ(SceneGraphPosting::SetVisibilityProvider(&world.messaging, table, &volumes, 0, 2), R::NullEntity);
    EXPECT_EQ(SceneGraphPosting::SetVisibilityProvider(&world.messaging, table, &volumes, 3, 2), R::NotInSceneGraph);
    EXPECT_EQ(SceneGraphPosting::SetVisibilityProvider(&world.messaging, table, &volumes, 1, 3), R::NoBoundingVolume);
    EXPECT_STREQ(SceneGraphPosting::ProviderError(R::NoBoundingVolume), "SetVisibilityProvider: Entity has no bounding volume");
    EXPECT_EQ(world.Posted(VisibilityBindingMessage::kCode).Count(), 0u) << "a refused call posts nothing";
    EXPECT_EQ(SceneGraphPosting::SetVisibilityProvider(&world.messaging, table, &volumes, 1, 2), R::Posted);
    // A successful post only queues the binding. The row shows its new group after the backend has
    // applied the queue.
    backend.ApplyLifetimeDataAndUpdateMessages();
    EXPECT_EQ(backend.RowGroup(uint32_t(backend.RowOf(added.handle))), group);
    EXPECT_EQ(SceneGraphPosting::SetVisibilityProvider(&world.messaging, table, &volumes, 1, 0), R::Posted);
    // The unbind message is at index 0 because applying the earlier bind took that one out of the
    // queue.
    const auto* unbind = static_cast<const VisibilityBindingMessage*>(world.Posted(VisibilityBindingMessage::kCode)[0]);
    EXPECT_EQ(unbind->group, VisibilityBindingMessage::kNoGroup);
    backend.ApplyLifetimeDataAndUpdateMessages();
    EXPECT_EQ(backend.RowGroup(uint32_t(backend.RowOf(added.handle))), VisibilityBindingMessage::kNoGroup);
    // The group lost its one object, so the backend no longer counts it.
    EXPECT_EQ(backend.GroupCount(), 0u);
}
} // namespace
