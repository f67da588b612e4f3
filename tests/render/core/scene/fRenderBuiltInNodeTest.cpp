#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/scene/fRenderBuiltInNode.h"
#include "tests/render/core/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class LevelNode final : public fRenderBuiltInNode
{
public:
    LevelNode(fRenderPipeline* p, std::string* log) : fRenderBuiltInNode(p, nullptr, 4, 2, 3), log(log) {}
    void OnLevelDropped() override { *log += "dropped "; fRenderBuiltInNode::OnLevelDropped(); }
    void OnLevelRaised() override { *log += "raised "; fRenderBuiltInNode::OnLevelRaised(); }
    void OnLevelChanged() override { *log += "changed "; fRenderBuiltInNode::OnLevelChanged(); }
    void OnEnabled() override { *log += "enabled "; }
    void OnDisabled() override { *log += "disabled "; }
    std::string* log;
};

class RenderBuiltInNode : public ::testing::Test
{
protected:
    void SetUp() override { SymbolTable::CreateGlobal(); }
    void TearDown() override { SymbolTable::ReleaseGlobal(); }
};

TEST_F(RenderBuiltInNode, LevelChangesCallTheirReactionsOnly)
{
    fRenderPipeline pipeline(SceneTestSettings());
    std::string log;
    LevelNode node(&pipeline, &log);
    EXPECT_EQ(node.Level(), 1u);
    node.SetLevel(0, true);
    EXPECT_EQ(log, "dropped disabled ");
    EXPECT_FALSE(node.Flags() & fRenderNode::kEnabled);
    log.clear();
    node.Walk(fRenderWalk::kFrameSetup, &node, true);  // clears Released
    node.SetLevel(2, true);
    EXPECT_EQ(log, "raised enabled ");
    EXPECT_TRUE(node.Flags() & fRenderNode::kReleased);  // raised: targets invalidated
    log.clear();
    node.SetLevel(2, true);
    EXPECT_EQ(log, "");
    node.SetLevel(3, true);
    EXPECT_EQ(log, "changed ");
    log.clear();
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
        EXPECT_EQ(SymbolTable::Global()->RefCount(name.Id()), 3);
        // Without a valid output target the size stays.
        node.width = 7;
        node.ResolveTargets();
        EXPECT_EQ(node.width, 7u);
    }
    EXPECT_EQ(SymbolTable::Global()->RefCount(name.Id()), 1);
}
}  // namespace
