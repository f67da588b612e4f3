/*
 * Tests a binary tree of bounding boxes whose nodes are addressed by index and linked by parent,
 * child and skip, first with small fixed cases and then with 100,000 random steps. The random run
 * keeps a plain list of the live items beside the tree and compares every walk with a scan of that
 * list. At intervals a structure check works out the links afresh from the children and compares
 * them with the stored ones. A leaf and its item's handle point at each other, so an item has to
 * stay at one address while it is in the tree.
 */
#include "Src/Game/Supports/BoundsTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace
{
struct BoundsTreeTestItem
{
    BoundsTreeBox box;
    BoundsTreeHandle handle;
    bool live = false;
};

// Every node reached once, in pre-order, and each skip is the next node after its subtree.
void CheckBoundsTreeStructure(const BoundsTree& tree, const std::vector<std::unique_ptr<BoundsTreeTestItem>>& items)
{
    // The right child is pushed before the left, so the left is popped first and order becomes the
    // pre-order.
    std::vector<uint32_t> order;
    std::vector<uint32_t> stack;
    if (tree.Root() != BoundsTree::kInvalid)
        stack.push_back(tree.Root());
    while (!stack.empty())
    {
        const uint32_t i = stack.back();
        stack.pop_back();
        order.push_back(i);
        const BoundsTree::Node& n = tree.NodeAt(i);
        if (n.kind == BoundsTree::kInner)
        {
            ASSERT_EQ(tree.NodeAt(n.inner.left).parent, i);
            ASSERT_EQ(tree.NodeAt(n.inner.right).parent, i);
            ASSERT_TRUE(n.box.Contains(tree.NodeAt(n.inner.left).box));
            ASSERT_TRUE(n.box.Contains(tree.NodeAt(n.inner.right).box));
            stack.push_back(n.inner.right);
            stack.push_back(n.inner.left);
        }
        else
            ASSERT_EQ(n.kind, uint32_t(BoundsTree::kLeaf));
    }
    // Equal counts show that no node in use is out of reach of the root.
    ASSERT_EQ(order.size(), tree.UsedCount());
    // Subtree end of each node in the pre-order: the skip must name the node that follows it.
    std::vector<size_t> position(tree.Capacity(), size_t(-1));
    for (size_t k = 0; k < order.size(); ++k)
        position[order[k]] = k;
    std::vector<size_t> subtreeEnd(order.size());
    // Runs backwards because children come after their parent in pre-order, so the right child's
    // end is already known. For a root A with leaves B and C the ends are C 3, B 2 and A 3: B
    // skips to C, while A and C have no node after them.
    for (size_t k = order.size(); k-- > 0;)
    {
        const BoundsTree::Node& n = tree.NodeAt(order[k]);
        subtreeEnd[k] = n.kind == BoundsTree::kInner ? subtreeEnd[position[n.inner.right]] : k + 1;
    }
    for (size_t k = 0; k < order.size(); ++k)
    {
        const uint32_t expected = subtreeEnd[k] < order.size() ? order[subtreeEnd[k]] : BoundsTree::kInvalid;
        ASSERT_EQ(tree.NodeAt(order[k]).skip, expected) << "node " << order[k];
    }
    for (const auto& item : items)
    {
        if (!item->live)
        {
            ASSERT_EQ(item->handle.index, BoundsTree::kInvalid);
            continue;
        }
        ASSERT_EQ(item->handle.tree, &tree);
        const BoundsTree::Node& n = tree.NodeAt(item->handle.index);
        ASSERT_EQ(n.kind, uint32_t(BoundsTree::kLeaf));
        // The leaf leads back to the handle itself, which is why the items are held by pointer:
        // the growing vector may move its pointers, but the handles stay put.
        ASSERT_EQ(n.leaf.owner, &item->handle);
    }
}

TEST(BoundsTreeBasics, SingleLeafRootAndEmptyAfterRemoval)
{
    BoundsTree tree;
    ASSERT_TRUE(tree.Reserve(4096));
    BoundsTreeHandle h;
    // With one entry the root is the leaf itself, without an inner node, a parent or a next node.
    ASSERT_TRUE(tree.InsertBox(BoundsTreeBox::Point(1, 2, 3), 7, h));
    EXPECT_EQ(tree.Root(), h.index);
    EXPECT_EQ(tree.NodeAt(h.index).parent, BoundsTree::kInvalid);
    EXPECT_EQ(tree.NodeAt(h.index).skip, BoundsTree::kInvalid);
    // Removing resets both fields of the caller's handle and returns the node, so the used count
    // falls to 0.
    tree.RemoveLeaf(h);
    EXPECT_EQ(tree.Root(), BoundsTree::kInvalid);
    EXPECT_EQ(h.tree, nullptr);
    EXPECT_EQ(h.index, BoundsTree::kInvalid);
    EXPECT_EQ(tree.UsedCount(), 0u);
    int visits = 0;
    tree.Walk(BoundsTreeBox{{-1e30f, -1e30f, -1e30f, 0}, {1e30f, 1e30f, 1e30f, 0}}, [&](uint64_t) { ++visits; });
    EXPECT_EQ(visits, 0);
}

TEST(BoundsTreeBasics, TouchingFacesAndPointsAreVisited)
{
    BoundsTree tree;
    BoundsTreeHandle a, b;
    ASSERT_TRUE(tree.InsertBox(BoundsTreeBox{{0, 0, 0, 0}, {1, 1, 1, 0}}, 1, a));
    ASSERT_TRUE(tree.InsertBox(BoundsTreeBox::Point(5, 5, 5), 2, b));
    std::vector<uint64_t> seen;
    // The query begins at x = 1, where the first box ends. Sharing only that face counts as an
    // overlap.
    tree.Walk(BoundsTreeBox{{1, 0, 0, 0}, {2, 1, 1, 0}}, [&](uint64_t p) { seen.push_back(p); });
    EXPECT_EQ(seen, std::vector<uint64_t>{1});
    seen.clear();
    tree.Walk(BoundsTreeBox::Point(5, 5, 5), [&](uint64_t p) { seen.push_back(p); });
    EXPECT_EQ(seen, std::vector<uint64_t>{2});
    seen.clear();
    // From 1.0001 to 4.9 the query lies strictly between the box and the point, so neither is
    // visited.
    tree.Walk(BoundsTreeBox{{1.0001f, 0, 0, 0}, {4.9f, 1, 1, 0}}, [&](uint64_t p) { seen.push_back(p); });
    EXPECT_TRUE(seen.empty());
}

TEST(BoundsTreeBasics, GrowthThreadsNewNodesInIndexOrder)
{
    BoundsTree tree;
    // Four nodes are reserved, so the fifth allocation has to grow the array to 8. Index 4 is
    // handed out, and 5 must wait as a free node with an empty box.
    ASSERT_TRUE(tree.Reserve(4));
    EXPECT_EQ(tree.AllocateNode(), 0u);
    EXPECT_EQ(tree.AllocateNode(), 1u);
    EXPECT_EQ(tree.AllocateNode(), 2u);
    EXPECT_EQ(tree.AllocateNode(), 3u);
    EXPECT_EQ(tree.AllocateNode(), 4u); // doubled to 8
    EXPECT_EQ(tree.Capacity(), 8u);
    EXPECT_EQ(tree.NodeAt(5).kind, uint32_t(BoundsTree::kFree));
    EXPECT_TRUE(tree.NodeAt(5).box.IsEmpty());
}

// The tree against a plain list over random inserts, removals and walks of points and boxes on a
// coarse grid (so that faces touch), growing well past the reserved 4,096 nodes.
TEST(BoundsTreeBruteForce, RandomOperationsMatchAList)
{
    BoundsTree tree;
    ASSERT_TRUE(tree.Reserve(4096));
    // A fixed seed repeats the same sequence of operations, so the step printed by a failure can
    // be reached again.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> coord(0, 40);
    std::uniform_int_distribution<int> extent(0, 3);
    std::vector<std::unique_ptr<BoundsTreeTestItem>> items;
    std::vector<size_t> live;
    // An extent may also be 0, so flat boxes occur besides the points.
    auto randomBox = [&](bool point) {
        BoundsTreeBox b;
        for (int k = 0; k < 3; ++k)
        {
            b.min[k] = float(coord(rng));
            b.max[k] = point ? b.min[k] : b.min[k] + float(extent(rng));
        }
        b.min[3] = b.max[3] = 0.0f;
        return b;
    };
    uint32_t deepest = 0;
    uint32_t peak = 0;
    for (int step = 0; step < 100000; ++step)
    {
        peak = std::max(peak, tree.UsedCount());
        const uint32_t op = rng() % 100;
        // Grow first (past 4,096 nodes), hold steady, then shrink until the tree empties.
        const uint32_t inserts = step < 6000 ? 70 : step < 90000 ? 45 : 20;
        // Of 100 draws, 90 change the tree and 10 walk it. With a limit of 70, 20 remain for
        // removals, so 6,000 steps add about 3,000 leaves, or nearly 6,000 nodes. An empty tree
        // turns a removal into an insert.
        if (op < 90 && (op < inserts || live.empty()))
        {
            auto item = std::make_unique<BoundsTreeTestItem>();
            item->box = randomBox(rng() % 2 == 0);
            // The payload is the item's index. Items are never erased from the list, so an index
            // is not used twice.
            ASSERT_TRUE(tree.InsertBox(item->box, items.size(), item->handle));
            item->live = true;
            live.push_back(items.size());
            items.push_back(std::move(item));
        }
        else if (op < 90)
        {
            const size_t k = rng() % live.size();
            BoundsTreeTestItem& item = *items[live[k]];
            tree.RemoveLeaf(item.handle);
            item.live = false;
            // The last entry fills the gap, which is cheap and harmless because the order of live
            // does not matter.
            live[k] = live.back();
            live.pop_back();
        }
        else
        {
            const BoundsTreeBox q = randomBox(rng() % 4 == 0);
            std::vector<uint64_t> got, want;
            tree.Walk(q, [&](uint64_t p) { got.push_back(p); });
            for (size_t i : live)
                if (items[i]->box.Overlaps(q))
                    want.push_back(i);
            // The order of a walk depends on the shape of the tree, so both lists are sorted
            // first.
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            ASSERT_EQ(got, want) << "step " << step;
        }
        if (step % 5000 == 0 || step == 99999)
        {
            CheckBoundsTreeStructure(tree, items);
            // A failed ASSERT in the check returns only from that function, so the loop has to
            // stop here itself.
            if (HasFatalFailure())
                return;
            deepest = std::max(deepest, tree.Depth());
        }
    }
    EXPECT_GT(peak, 4096u);
    // Every inner node has two children, so n leaves need n - 1 of them: 5 leaves make 9 nodes,
    // and none make 0.
    EXPECT_EQ(tree.UsedCount(), 2 * live.size() - (live.empty() ? 0 : 1));
    RecordProperty("deepest", int(deepest));
}
} // namespace
