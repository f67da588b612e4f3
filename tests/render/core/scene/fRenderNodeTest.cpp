/*
 * Checks the calls that logging nodes receive from the pipeline against a small model that replays
 * the same random forest and the same state changes. The nodes append to the fixture's log and the
 * model to its own list, and the two are compared as text after each frame, so a missing, extra or
 * misplaced call shows up. For this to hold, each change must be made to the node and to its model
 * entry before the frame runs. The other tests check child insertion, removal and the skipping of
 * disabled subtrees against hand-written lists.
 */
#include "tests/render/core/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace
{
// The walk rules, kept apart from the nodes: a tree of ids with their bits.
struct ModelNode
{
    bool enabledBit = true;
    bool active = true;
    bool released = true;
    std::vector<int> children;
};

struct GraphModel
{
    std::vector<ModelNode> nodes;
    std::vector<int> roots;
    std::vector<SceneCall> out;

    // Both flags must be set. Only a change of enabledBit is logged; active changes silently.
    bool Enabled(int n) const { return nodes[n].enabledBit && nodes[n].active; }

    // Visits a node before its children and hands its combined state down, so a disabled node
    // turns off its whole subtree although the descendants are still visited. Of the ops that meet
    // a disabled node, only '4' and '5' leave a trace, as 'b' and 'e'.
    void Walk(char op, int n, bool parentEnabled)
    {
        const bool on = parentEnabled && Enabled(n);
        if (on)
        {
            // The first op other than '5' that finds the node enabled uses up the flag. A new node
            // thus logs R 4 1 2 3 in its first frame and 4 1 2 3 in the next. A node released
            // while disabled keeps the flag for a later frame.
            if (op != '5' && nodes[n].released)
            {
                out.push_back({n, 'R'});
                nodes[n].released = false;
            }
            out.push_back({n, op});
        }
        else if (op == '4')
            out.push_back({n, 'b'});
        else if (op == '5')
            out.push_back({n, 'e'});
        // A child that was added twice is listed twice and so is walked twice in each pass.
        for (int c : nodes[n].children)
            Walk(op, c, on);
    }
    void WalkAll(char op)
    {
        for (int r : roots)
            Walk(op, r, true);
    }
    // Unlike Walk, this wraps the children: 'P' and 'E' come before them and 'F' after. Below a
    // disabled node each descendant logs 'S', whatever its own flags say.
    void Run(int n, bool enabled)
    {
        if (enabled && Enabled(n))
        {
            out.push_back({n, 'P'});
            out.push_back({n, 'E'});
            for (int c : nodes[n].children)
                Run(c, true);
            out.push_back({n, 'F'});
        }
        else
        {
            out.push_back({n, 'S'});
            for (int c : nodes[n].children)
                Run(c, false);
        }
    }
    void Frame(bool skip, bool execute)
    {
        // A skipped frame logs nothing and leaves the released flags as they are.
        if (skip)
            return;
        WalkAll('4');
        WalkAll('1');
        WalkAll('2');
        WalkAll('3');
        if (execute)
        {
            WalkAll('6');
            for (int r : roots)
                Run(r, true);
        }
        WalkAll('5');
    }
};

class RenderGraphModel : public ::testing::Test
{
protected:
    std::vector<SceneCall> log;
};

TEST_F(RenderGraphModel, RandomGraphsGetExactlyTheCallsOfTheWalkRules)
{
    // The standard fixes the engine's output and the draws use plain modulo, so a failing round
    // and frame come back on the next run.
    std::mt19937 rng(12345);
    for (int round = 0; round < 60; ++round)
    {
        log.clear();
        // Gives 2 to 15 nodes.
        const int count = 2 + int(rng() % 14);
        std::vector<std::unique_ptr<LoggingNode>> nodes;
        GraphModel model;
        model.nodes.resize(count);
        for (int i = 0; i < count; ++i)
            nodes.push_back(std::make_unique<LoggingNode>(i, &log));
        // Declared after the nodes, so it is destroyed before the roots it points to.
        fRenderPipeline pipeline(SceneTestSettings());
        // Parents always have lower ids: a forest, with some children added twice.
        for (int i = 0; i < count; ++i)
        {
            // Node 0 is always a root, which also keeps the modulo by i below from dividing by
            // zero.
            if (i == 0 || rng() % 4 == 0)
            {
                pipeline.AddRootNode(nodes[i].get());
                model.roots.push_back(i);
                continue;
            }
            const int parent = int(rng() % i);
            const int times = rng() % 5 == 0 ? 2 : 1;
            for (int t = 0; t < times; ++t)
            {
                nodes[parent]->AddChild(nodes[i].get());
                model.nodes[parent].children.push_back(i);
            }
        }
        // Drops the 'A' calls made while attaching, which the model does not record. From here
        // both lists grow through all six frames without being cleared.
        log.clear();
        for (int frame = 0; frame < 6; ++frame)
        {
            for (int i = 0; i < count; ++i)
            {
                // Values 4 to 9 leave the node unchanged, so state from earlier frames carries on.
                const uint32_t r = rng() % 10;
                if (r == 0)
                {
                    nodes[i]->Disable();
                    if (model.nodes[i].enabledBit)
                        model.out.push_back({i, '-'});
                    model.nodes[i].enabledBit = false;
                }
                else if (r == 1)
                {
                    nodes[i]->Enable();
                    if (!model.nodes[i].enabledBit)
                        model.out.push_back({i, '+'});
                    model.nodes[i].enabledBit = true;
                }
                else if (r == 2)
                {
                    const bool a = rng() % 2;
                    nodes[i]->SetActive(a);
                    model.nodes[i].active = a;
                }
                else if (r == 3)
                {
                    nodes[i]->SetReleased();
                    model.nodes[i].released = true;
                }
            }
            const bool skip = rng() % 6 == 0;
            const bool execute = rng() % 4 != 0;
            pipeline.BeginFrame(0.016f, 1.0f, skip);
            if (!skip)
            {
                pipeline.BeginRender();
                if (execute)
                    pipeline.ExecuteGraph(&pipeline);
                pipeline.EndRender();
            }
            model.Frame(skip, execute);
            ASSERT_EQ(SceneCallsText(log), SceneCallsText(model.out)) << "round " << round << " frame " << frame;
        }
    }
}

class RenderNodeChildren : public RenderGraphModel
{
};

TEST_F(RenderNodeChildren, InsertsBeforeOrAfterTheFirstNeighbourFoundAndRemovesEveryEntry)
{
    LoggingNode parent(0, &log), a(1, &log), b(2, &log), c(3, &log), d(4, &log), stranger(9, &log);
    parent.AddChild(&a);
    parent.AddChild(&b);
    parent.AddChild(&c, &b, nullptr);   // before b
    parent.AddChild(&d, nullptr, &a);   // after a
    parent.AddChild(&d, &stranger, &stranger);  // neither found: not inserted, still attached
    auto order = [&] {
        std::vector<int> ids;
        // The list is a ring through its head entry, so the loop ends on coming back to the head.
        for (const fRenderNodeEntry* e = parent.Children().head.next; e != &parent.Children().head; e = e->next)
            ids.push_back(static_cast<LoggingNode*>(e->node)->id);
        return ids;
    };
    // Step by step: 1 2, then 3 before 2 gives 1 3 2, then 4 after 1 gives 1 4 3 2.
    EXPECT_EQ(order(), (std::vector<int>{1, 4, 3, 2}));
    EXPECT_EQ(std::count(log.begin(), log.end(), SceneCall{4, 'A'}), 2);
    // Node 1 is now in the list twice; one RemoveChild takes out both entries but logs a single
    // 'D'.
    parent.AddChild(&a);
    log.clear();
    parent.RemoveChild(&a);
    EXPECT_EQ(order(), (std::vector<int>{4, 3, 2}));
    EXPECT_EQ(SceneCallsText(log), "1D ");
    parent.RemoveChild(nullptr);
}

TEST_F(RenderNodeChildren, AChildlessNodeReturnsTheValueAndADisabledSubtreeIsSkipped)
{
    fRenderPipeline pipeline(SceneTestSettings());
    LoggingNode root(0, &log), child(1, &log), grandchild(2, &log);
    EXPECT_EQ(root.ExecuteChildren(&pipeline, 7, 0x1234u, true), 0x1234u);
    root.AddChild(&child);
    child.AddChild(&grandchild);
    child.Disable();
    log.clear();
    // The root's own calls are not part of this, so the log starts with the child. The grandchild
    // is skipped through its parent, though its own flags are set.
    root.ExecuteChildren(&pipeline, 0, 0, true);
    EXPECT_EQ(SceneCallsText(log), "1S 2S ");
    log.clear();
    child.Disable();  // already clear: no second call
    EXPECT_TRUE(log.empty());
}
}  // namespace
