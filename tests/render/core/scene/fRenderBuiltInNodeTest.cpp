/*
 * Checks how a built-in render node reacts to level changes, stores its inputs and target names,
 * and keeps pooled targets alive by reading them. Two small subclasses make this visible: one
 * appends a word to a string owned by the test for each reaction, the other republishes the base
 * class's view helpers. Each node is declared after its pipeline, and after its pool if it has
 * one, so it is destroyed before them. The symbol table has to exist first, because target names
 * are counted symbols.
 */
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/scene/fRenderBuiltInNode.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "tests/render/core/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class LevelNode final : public fRenderBuiltInNode
{
public:
    // The log pointer is borrowed, so the string must outlive the node. The null argument is the
    // target pool.
    LevelNode(fRenderPipeline* p, std::string* log) : fRenderBuiltInNode(p, nullptr, 4, 2, 3), log(log) {}
    // The word is logged before the base class runs, so any reaction the base triggers in turn
    // would appear after it in the log.
    void OnLevelDropped() override { *log += "dropped "; fRenderBuiltInNode::OnLevelDropped(); }
    void OnLevelRaised() override { *log += "raised "; fRenderBuiltInNode::OnLevelRaised(); }
    void OnLevelChanged() override { *log += "changed "; fRenderBuiltInNode::OnLevelChanged(); }
    void OnEnabled() override { *log += "enabled "; }
    void OnDisabled() override { *log += "disabled "; }
    std::string* log;
};

class TargetReadingNode final : public fRenderBuiltInNode
{
public:
    TargetReadingNode(fRenderPipeline* p, fRenderTargetPool* pool) : fRenderBuiltInNode(p, pool, 1, 2, 1) {}
    using fRenderBuiltInNode::TargetUav;
    using fRenderBuiltInNode::TargetView;
};

class RenderBuiltInNode : public ::testing::Test
{
protected:
    void SetUp() override { SymbolTable::CreateGlobal(); }
    // Runs when the test body's locals are gone, so the symbol handles have given back their
    // references while the table still exists.
    void TearDown() override { SymbolTable::ReleaseGlobal(); }
};

TEST_F(RenderBuiltInNode, LevelChangesCallTheirReactionsOnly)
{
    fRenderPipeline pipeline(SceneTestSettings());
    std::string log;
    LevelNode node(&pipeline, &log);
    EXPECT_EQ(node.Level(), 1u);
    node.SetLevel(0, true);
    // Going from 1 to 0 is a drop that also switches the node off: two reactions, the level one
    // first.
    EXPECT_EQ(log, "dropped disabled ");
    EXPECT_FALSE(node.Flags() & fRenderNode::kEnabled);
    log.clear();
    node.Walk(fRenderWalk::kFrameSetup, &node, true);  // clears Released
    node.SetLevel(2, true);
    // The walk above cleared Released, so finding the flag set below proves that this raise set
    // it.
    EXPECT_EQ(log, "raised enabled ");
    EXPECT_TRUE(node.Flags() & fRenderNode::kReleased);  // raised: targets invalidated
    log.clear();
    node.SetLevel(2, true);
    EXPECT_EQ(log, "");
    node.SetLevel(3, true);
    // From 2 to 3 only the changed reaction is expected: raised belongs to the step up from 0.
    EXPECT_EQ(log, "changed ");
    log.clear();
    // With false as the second argument the level reaction is left out, yet the node is still
    // disabled and the level still stored.
    node.SetLevel(0, false);
    EXPECT_EQ(log, "disabled ");
    EXPECT_EQ(node.Level(), 0u);
}

TEST_F(RenderBuiltInNode, InputsAreFoundWhateverTheCaseAndNamesAreReleasedWithTheNode)
{
    fRenderPipeline pipeline(SceneTestSettings());
    std::string log;
    int a = 0, b = 0;
    const SymbolHandle name("BloomTarget");
    {
        LevelNode node(&pipeline, &log);
        node.SetInput(fStringA("SceneColour"), &a);
        EXPECT_EQ(node.FindInput(fStringA("SCENECOLOUR")), &a);
        node.SetInput(fStringA("scenecolour"), &b);
        EXPECT_EQ(node.FindInput(fStringA("SceneColour")), &b);
        EXPECT_EQ(node.FindInput(fStringA("Depth")), nullptr);
        node.TargetNames()[0] = name;
        node.TargetNames()[1] = name;
        // One reference from the local handle plus one for each of the two target names makes 3.
        // When the node goes, the count must fall back to 1.
        EXPECT_EQ(SymbolTable::Global()->RefCount(name.Id()), 3);
        // Without a valid output target the size stays.
        node.width = 7;
        node.ResolveTargets();
        EXPECT_EQ(node.width, 7u);
    }
    EXPECT_EQ(SymbolTable::Global()->RefCount(name.Id()), 1);
}
TEST_F(RenderBuiltInNode, TargetsTheNodeReadsEveryFrameKeepTheirSlots)
{
    // The view's upkeep each frame, then the node's reads: a target read through the node's view
    // helpers is in use, so its slot (and texture) stays; one resolved once and never read again
    // goes at the thirtieth sweep.
    fRenderPipeline pipeline(SceneTestSettings());
    // Without a device the pool creates no textures, so the test follows slot bookkeeping alone.
    fRenderTargetPool pool(nullptr);
    TargetReadingNode node(&pipeline, &pool);
    const SymbolHandle viewed = pool.DeclareTarget("Viewed", 8, 8, 59, 0, 1, 0, 1);
    const SymbolHandle written = pool.DeclareTarget("Written", 4, 4, 41, 0, 1, 0, 1);
    const SymbolHandle unread = pool.DeclareTarget("Unread", 2, 2, 41, 0, 1, 0, 1);
    const uint32_t unreadSlot = pool.GetHandle(unread).slot;
    uint32_t viewedSlot = kRenderTargetUnbound, writtenSlot = kRenderTargetUnbound;
    // Twice the idle limit, so a slot that the reads failed to keep would have been released well
    // before the loop ends.
    for (uint32_t frame = 0; frame < 2 * fRenderTargetPool::kIdleSweepsBeforeRelease; ++frame)
    {
        // The sweep comes before the reads, so a read in one frame has to protect the slot at the
        // sweep of the next.
        pool.UnbindTargets();
        pool.ReleaseUnusedSlots();
        EXPECT_EQ(node.TargetView(viewed, 0), nullptr);  // no device, no texture
        EXPECT_EQ(node.TargetUav(written, 0), nullptr);
        if (frame == 0)
        {
            viewedSlot = pool.GetHandle(viewed).slot;
            writtenSlot = pool.GetHandle(written).slot;
        }
        ASSERT_EQ(pool.GetHandle(viewed).slot, viewedSlot) << "frame " << frame;
        ASSERT_EQ(pool.GetHandle(written).slot, writtenSlot) << "frame " << frame;
        EXPECT_EQ(pool.FindSlotRecord(viewedSlot)->useCount, 0u);  // the reads hold no use
    }
    EXPECT_EQ(pool.FindSlotRecord(unreadSlot), nullptr);
}
}  // namespace
