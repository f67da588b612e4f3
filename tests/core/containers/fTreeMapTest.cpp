/*
 * Drives the red-black tree map and set through insertion, lookup, erasure, detaching and
 * re-attaching, and compares the results with known values or with a standard container given the
 * same operations. The tree hangs from a header node that End() returns: the header's left link is
 * the root, and the root's parent link is the header. The structural helpers start from that
 * header, while walks with Begin() and Next() compare order and values. Tests that count live
 * values or limit allocations use static state shared between containers, so each sets that state
 * before building the container it measures.
 */
#include "kestro/src/core/containers/fTreeMap.h"

#include "core/containers/CountingElement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace
{
// Checks the red-black rules and parent links; returns the black height.
int CheckNode(const fRBNode* n, const fRBNode* parent, bool& ok)
{
    // A missing child counts as 1, so a lone black root returns 2 and a lone red node returns 1.
    if (!n)
        return 1;
    if (n->parent != parent)
        ok = false;
    if (n->colour == RedBlackTree::kRed && ((n->left && n->left->colour == 0) || (n->right && n->right->colour == 0)))
        ok = false;
    // Both sides are walked even after a fault is found. The ok flag goes from true to false and
    // is not set back, so a later good subtree can't hide an earlier bad one.
    int l = CheckNode(n->left, n, ok);
    int r = CheckNode(n->right, n, ok);
    if (l != r)
        ok = false;
    return l + (n->colour == RedBlackTree::kBlack ? 1 : 0);
}

bool ValidTree(const fRBNode* header)
{
    bool ok = true;
    // The root must be black, a rule CheckNode doesn't test because it looks at a node together
    // with its children. An empty tree has no root and passes.
    if (header->left && header->left->colour != RedBlackTree::kBlack)
        return false;
    CheckNode(header->left, header, ok);
    return ok && header->right == nullptr && header->parent == nullptr;
}

// Counts nodes on the longest path down, so an empty tree is 0 and a single node is 1.
int Height(const fRBNode* n)
{
    if (!n)
        return 0;
    int l = Height(n->left), r = Height(n->right);
    return 1 + (l > r ? l : r);
}

// A node source that refuses after a set number of allocations.
struct FailingSource
{
    // Static, because the container holds its own source object and the test can't reach it. The
    // count goes down on refused calls too: set to 4, four calls succeed, the fifth fails and
    // leaves -1. Free() gives nothing back, so a test must set the value again before each phase.
    static inline int allowed = 0;
    void* Alloc(size_t size) { return allowed-- > 0 ? MemAllocAligned(16, size) : nullptr; }
    void Free(void* p) { MemFree(p); }
};
} // namespace

TEST(fTreeMap, EmptyTreeAndFirstInsertion)
{
    fTreeMap<int, int> m;
    // Begin() returns a typed node and End() the plain header, hence the cast to the common base.
    // In an empty tree both are the header.
    EXPECT_EQ(static_cast<fRBNode*>(m.Begin()), m.End());
    EXPECT_EQ(static_cast<fRBNode*>(m.LowerBound(5)), m.End());
    m.Clear();
    EXPECT_EQ(m.Size(), 0u);
    m.FindOrAdd(3) = 30;
    fRBNode* root = m.Root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->colour, RedBlackTree::kBlack);
    EXPECT_EQ(root->parent, m.End());
    EXPECT_EQ(m.FindOrAdd(3), 30);
    EXPECT_EQ(m.Size(), 1u);
    // A key not yet present gets a zero value, and the lookup itself adds the entry, which is why
    // the size then reads 2.
    EXPECT_EQ(m.FindOrAdd(4), 0);
    EXPECT_EQ(m.Size(), 2u);
}

TEST(fTreeMap, AscendingInsertionStaysBalanced)
{
    fTreeMap<uint32_t, uint32_t> m;
    for (uint32_t k = 0; k < 5000; ++k)
    {
        m.FindOrAdd(k) = k;
        // True for k = 0, 1, 3, 7 and so on up to 4095, that is, when the size has just reached a
        // power of two. Checking the whole tree at each of the 5000 steps would cost far more.
        if ((k & (k + 1)) == 0)
        {
            // The height limit of a red-black tree with n nodes is 2 * log2(n + 1). At 4096
            // entries that allows 24 levels, where ascending keys without rebalancing would give
            // 4096.
            ASSERT_LE(Height(m.Root()), 2 * std::log2(double(m.Size()) + 1));
            ASSERT_TRUE(ValidTree(m.End()));
        }
    }
}

// Adding from the back builds the very tree the descent builds: same order, links and colours.
TEST(fTreeMap, AddingFromTheBackBuildsTheSameTree)
{
    std::mt19937 rng(7);
    for (int pattern = 0; pattern < 3; ++pattern)
    {
        fTreeMap<int, int> plain, fromBack;
        int next = 0;
        for (int i = 0; i < 3000; ++i)
        {
            // Mostly increasing keys with some behind the last, repeats and erasures from the front.
            int key = pattern == 0 ? next++ : pattern == 1 ? int(rng() % 5000) : next + int(rng() % 7) - 3;
            // Pattern 0 has already moved next on while choosing its key. Pattern 2 moves it here,
            // so its keys stay within three of a rising counter.
            next += pattern == 2 ? 1 : 0;
            plain.FindOrAdd(key) = i;
            fromBack.FindOrAddFromBack(key) = i;
            // An insertion has just been made, so there is a front node to erase in both trees.
            if (i % 5 == 0)
            {
                plain.Erase(plain.Begin());
                fromBack.Erase(fromBack.Begin());
            }
        }
        ASSERT_EQ(plain.Size(), fromBack.Size());
        for (auto *a = plain.Begin(), *b = fromBack.Begin(); a != plain.End(); a = plain.Next(a), b = fromBack.Next(b))
        {
            ASSERT_EQ(a->key, b->key);
            EXPECT_EQ(a->value, b->value);
            EXPECT_EQ(a->colour, b->colour);
            // The two trees have nodes at different addresses, so links are compared by the key
            // they lead to. Null and the header both become -100000, below the lowest key used,
            // which is -3. The header is ruled out before the cast because it has no key to read.
            auto keyOf = [](const fRBNode* n, const fRBNode* end) {
                return n && n != end ? static_cast<const fTreeMap<int, int>::Node*>(n)->key : -100000;
            };
            EXPECT_EQ(keyOf(a->left, plain.End()), keyOf(b->left, fromBack.End()));
            EXPECT_EQ(keyOf(a->right, plain.End()), keyOf(b->right, fromBack.End()));
            EXPECT_EQ(keyOf(a->parent, plain.End()), keyOf(b->parent, fromBack.End()));
        }
    }
}

TEST(fTreeMap, TheEndsFollowEveryInsertAndErase)
{
    // Begin() and the back insert read the kept ends: erasing either end, the middle, or
    // everything, then adding on both sides, must leave the same order as a plain map.
    std::mt19937 rng(11);
    fTreeMap<int, int> tree;
    std::map<int, int> model;
    for (int i = 0; i < 20000; ++i)
    {
        // Three of eight draws add a random key from the back, and one each adds past the end,
        // adds by descent, erases the front or erases the last. The remaining draw erases a random
        // key, and so do the front and last draws when there is nothing to erase.
        const unsigned op = rng() % 8;
        const int key = int(rng() % 400);
        if (op < 3)
        {
            tree.FindOrAddFromBack(key) = i;
            model[key] = i;
        }
        else if (op == 3)
        {
            // One more than the last key, so this addition has to become the new last entry. With
            // 399 last it adds 400, which is beyond the random range of 0 to 399.
            const int past = model.empty() ? 0 : model.rbegin()->first + 1;
            tree.FindOrAddFromBack(past) = i;
            model[past] = i;
        }
        else if (op == 4)
        {
            tree.FindOrAdd(key) = i;
            model[key] = i;
        }
        else if (op == 5 && !model.empty())
        {
            tree.Erase(tree.Begin());
            model.erase(model.begin());
        }
        else if (op == 6 && !model.empty())
        {
            tree.EraseKey(model.rbegin()->first);
            model.erase(std::prev(model.end()));
        }
        else
        {
            // The key may well be missing; both calls return how many entries went, 0 or 1.
            EXPECT_EQ(tree.EraseKey(key), model.erase(key));
        }
        // Emptying both at intervals, first at i = 4999, makes the next additions start again from
        // a tree whose kept ends lead nowhere.
        if (i % 5000 == 4999)
        {
            tree.Clear();
            model.clear();
        }
        ASSERT_EQ(tree.Size(), model.size());
        if (model.empty())
            ASSERT_EQ(static_cast<fRBNode*>(tree.Begin()), tree.End());
        else
            ASSERT_EQ(tree.Begin()->key, model.begin()->first);
    }
    ASSERT_TRUE(ValidTree(tree.End()));
    auto it = model.begin();
    for (auto* n = tree.Begin(); n != tree.End(); n = tree.Next(n), ++it)
    {
        ASSERT_EQ(n->key, it->first);
        EXPECT_EQ(n->value, it->second);
    }
}

TEST(fTreeMap, DetachedNodesReattachAfterEqualKeysAndKeepTheirValues)
{
    // A queue re-keying its front entries as a timer list does: the same node comes back under a
    // new key, after the entries of equal key, with its value where it was; nodes that leave for
    // good are destroyed, exactly once each.
    std::mt19937 rng(5);
    Counting::Reset();
    {
        using Map = fTreeMap<int, Counting>;
        Map tree;
        std::multimap<int, int64_t> model;
        for (int i = 0; i < 200; ++i)
        {
            const int key = int(rng() % 50);
            // The node is allocated and built by hand, as the tree would get it from its source,
            // and belongs to the tree once attached. The key 0 given here is replaced by the one
            // passed to AttachFromBack.
            tree.AttachFromBack(::new (MemAllocAligned(16, sizeof(Map::Node))) Map::Node{{}, 0, Counting(i)}, key);
            model.emplace(key, i);
        }
        std::vector<Map::Node*> taken;
        for (int round = 0; round < 300; ++round)
        {
            const size_t count = rng() % 40;
            taken.clear();
            // Nodes are collected before the first is detached, because Next() needs the links
            // that detaching takes away.
            for (auto* n = tree.Begin(); n != tree.End() && taken.size() < count; n = tree.Next(n))
                taken.push_back(n);
            // When the whole tree was taken, odd rounds use DetachAll and even rounds detach one
            // by one. Both must leave the nodes alive, since the loop below goes on using them.
            if (taken.size() == tree.Size() && round % 2)
                tree.DetachAll();
            else
                for (Map::Node* n : taken)
                    tree.Detach(n);
            ASSERT_TRUE(ValidTree(tree.End()));
            // The nodes came from the front in order, so dropping the same number from the front
            // of the multimap removes the same entries, even within a run of equal keys.
            model.erase(model.begin(), std::next(model.begin(), ptrdiff_t(taken.size())));
            for (Map::Node* n : taken)
            {
                const unsigned op = rng() % 4;
                if (op == 0)
                {
                    tree.DestroyDetached(n);
                    continue;
                }
                // Past the last key (the back path), or anywhere (the descent).
                const int key = op == 1 ? (model.empty() ? 0 : model.rbegin()->first) + int(rng() % 3)
                                        : int(rng() % 60);
                int64_t* valueBefore = &n->value.value;
                tree.AttachFromBack(n, key);
                EXPECT_EQ(&n->Value().value, valueBefore);
                // The value is the number the node was first given, so it identifies the node. A
                // multimap puts a new entry after those of equal key, which is the order the tree
                // has to match.
                model.emplace(key, n->value.value);
            }
            ASSERT_TRUE(ValidTree(tree.End()));
            ASSERT_EQ(tree.Size(), model.size());
            auto it = model.begin();
            for (auto* n = tree.Begin(); n != tree.End(); n = tree.Next(n), ++it)
            {
                ASSERT_EQ(n->key, it->first);
                ASSERT_EQ(n->value.value, it->second);
            }
            if (!model.empty())
            {
                ASSERT_EQ(tree.Begin()->key, model.begin()->first);
            }
        }
        // Detached nodes were each destroyed or attached again, so live values must equal entries:
        // a higher count means a leak, a lower one a value destroyed too often.
        EXPECT_EQ(Counting::S().Live(), int64_t(model.size()));
    }
    EXPECT_EQ(Counting::S().Live(), 0);
}

// Nodes given in key order at once: an empty map builds a balanced tree of them, a map with
// entries links each as AttachFromBack; either way the order, values and ends are those of
// attaching one by one, and the map keeps working from both ends afterwards.
TEST(fTreeMap, NodesAttachedInOrderKeepTheOrderOfOneByOneAttachment)
{
    using Map = fTreeMap<int, int>;
    std::mt19937 rng(11);
    std::vector<uint64_t> counts;
    // All small counts are tried, then some on either side of powers of two, where the number of
    // levels changes: 127 nodes fill 7 levels and 128 need 8.
    for (uint64_t n = 0; n <= 70; ++n)
        counts.push_back(n);
    for (uint64_t n : {127u, 128u, 255u, 1000u, 4095u, 4096u, 10000u})
        counts.push_back(n);
    for (const bool startEmpty : {true, false})
        for (const uint64_t count : counts)
        {
            SCOPED_TRACE(::testing::Message() << "count " << count << (startEmpty ? ", empty" : ", with entries"));
            Map tree;
            std::multimap<int, int> model;
            // The keys 0, 3, 6, 9 and 12 are there first, so the given nodes must go between and
            // after them, behind any entry of equal key.
            if (!startEmpty)
                for (int i = 0; i < 5; ++i)
                {
                    tree.FindOrAdd(i * 3) = -i;
                    model.emplace(i * 3, -i);
                }
            // Runs of equal keys keep the order they are given in.
            std::vector<Map::Node*> nodes;
            int key = int(rng() % 4);
            for (uint64_t i = 0; i < count; ++i)
            {
                // The key goes up about once in three nodes, which gives runs of equal keys but
                // never a descending step.
                key += int(rng() % 3 == 0);
                nodes.push_back(::new (MemAllocAligned(16, sizeof(Map::Node))) Map::Node{{}, key, int(i)});
                model.emplace(key, int(i));
            }
            tree.AttachInOrder(nodes.data(), nodes.size());
            ASSERT_TRUE(ValidTree(tree.End()));
            ASSERT_EQ(tree.Size(), model.size());
            if (startEmpty)
            {
                // Counts the bits in count, the fewest levels that can hold that many nodes: 0 for
                // none, 7 for 70. The built tree has to be no higher.
                int levels = 0;
                while ((count >> levels) != 0)
                    ++levels;
                EXPECT_EQ(Height(tree.Root()), levels);
            }
            auto it = model.begin();
            for (auto* n = tree.Begin(); n != tree.End(); n = tree.Next(n), ++it)
            {
                ASSERT_EQ(n->key, it->first);
                ASSERT_EQ(n->value, it->second);
            }
            // The ends are right: a key past the last one links at the back, the front erases.
            tree.FindOrAddFromBack(1 << 20) = 7;
            model.emplace(1 << 20, 7);
            if (!model.empty())
            {
                tree.Erase(tree.Begin());
                model.erase(model.begin());
            }
            ASSERT_TRUE(ValidTree(tree.End()));
            it = model.begin();
            for (auto* n = tree.Begin(); n != tree.End(); n = tree.Next(n), ++it)
            {
                ASSERT_EQ(n->key, it->first);
                ASSERT_EQ(n->value, it->second);
            }
            ASSERT_EQ(it, model.end());
        }
}

TEST(fTreeMap, EraseKeepsOtherElementsAtTheirAddress)
{
    fTreeMap<int, int> m;
    for (int k = 0; k < 64; ++k)
        m.FindOrAdd(k) = k * 10;
    auto* root = static_cast<fTreeMap<int, int>::Node*>(m.Root());
    ASSERT_TRUE(root->left && root->right);
    // The root has two children, so erasing it needs another node in its place. The neighbour just
    // below it is watched: had its contents been copied into the root's node, its value would now
    // be at another address.
    int* before = m.FindValue(root->key - 1);
    // Copied out first, because the node is gone after Erase.
    int rootKey = root->key;
    m.Erase(root);
    EXPECT_EQ(m.FindValue(rootKey - 1), before);
    EXPECT_EQ(*before, (rootKey - 1) * 10);
    EXPECT_TRUE(ValidTree(m.End()));
    auto* last = m.LowerBound(63);
    // Erase returns the following node, and after the last entry that is the header.
    EXPECT_EQ(static_cast<fRBNode*>(m.Erase(last)), m.End());
    m.EraseRange(m.Begin(), m.End());
    EXPECT_EQ(m.Size(), 0u);
    EXPECT_EQ(m.Root(), nullptr);
    m.FindOrAdd(1) = 1;
    EXPECT_EQ(m.Size(), 1u);
}

TEST(fTreeMap, StringKeysOrderByTextAndGiveBackReferences)
{
    fStringA ab("ab"), abc("abc"), b("b");
    {
        fTreeMap<fStringA, int> m;
        m.FindOrAdd(b) = 3;
        m.FindOrAdd(abc) = 2;
        m.FindOrAdd(ab) = 1;
        m.FindOrAdd(fStringA()) = 0;
        int expected = 0;
        for (auto& node : m)
            EXPECT_EQ(node.value, expected++);
        // One reference is the local string, the other the key in the map; none may remain from
        // the lookup.
        EXPECT_EQ(ab.RefCount(), 2u);
        m.Clear();
        EXPECT_EQ(ab.RefCount(), 1u);
        // Puts an entry back, so that the map's destructor, and not Clear(), has to give up this
        // reference.
        m.FindOrAdd(abc) = 1;
    }
    EXPECT_EQ(abc.RefCount(), 1u);
    fTreeMap<fStringA, int, fStringNoCaseLess> nocase;
    nocase.FindOrAdd(fStringA("Name")) = 1;
    EXPECT_TRUE(nocase.Contains(fStringA("NAME")));
}

TEST(fTreeMap, CaseInsensitiveMapsAndSetsFindCStringKeysInAnyCase)
{
    fTreeMap<fStringA, int, fStringNoCaseLess> map;
    fTreeSet<fStringA, fStringNoCaseLess> set;
    for (const char* k : {"Alpha", "beta", "Gamma", "ab", ""})
    {
        map.FindOrAdd(fStringA(k)) = 1;
        set.Insert(fStringA(k));
    }
    // "alph" and "alphas" differ from a stored key by one letter at the end, so a comparison that
    // stops at the shorter text would wrongly find them.
    const struct
    {
        const char* text;
        bool present;
    } cases[] = {{"ALPHA", true}, {"alpha", true}, {"BETA", true}, {"gamma", true}, {"AB", true}, {"", true},
                 {"alph", false}, {"alphas", false}, {"a", false}, {"zeta", false}, {nullptr, true}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(map.Contains(c.text), c.present) << (c.text ? c.text : "(null)");
        EXPECT_EQ(set.Contains(c.text), c.present) << (c.text ? c.text : "(null)");
    }
}

TEST(fTreeMap, FailedNodeAllocationLeavesTheTreeUnchanged)
{
    fTreeSet<int> source;
    for (int k = 0; k < 10; ++k)
        source.Insert(k);
    FailingSource::allowed = 1 << 20;
    fTreeSet<int, fTreeLess<int>, FailingSource> target;
    target.Insert(100);
    // Four of the ten keys get a node. With the 100 already there that makes five entries, and the
    // refused ones may leave no trace in links or size.
    FailingSource::allowed = 4;
    target.InsertRange(source.Begin(), source.End());
    EXPECT_EQ(target.Size(), 5u);
    EXPECT_TRUE(ValidTree(target.End()));
    int n = 0;
    for (auto& node : target)
        n += node.key >= 0 ? 1 : 0;
    EXPECT_EQ(n, 5);

    FailingSource::allowed = 0;
    fTreeMap<int, int, fTreeLess<int>, FailingSource> m;
    // Insert can report the refusal through its result. FindOrAdd returns a reference and has
    // nothing to refer to, so it ends the process.
    EXPECT_FALSE(m.Insert(1, 1).second);
    EXPECT_EQ(m.Size(), 0u);
    EXPECT_DEATH(m.FindOrAdd(2) = 1, "out of memory in fTreeMap::FindOrAdd");
}

TEST(fTreeMap, ArenaNodesReturnToTheArenaAndOverflowToTheHeap)
{
    fNodeArena* arena = nullptr;
    ASSERT_TRUE(fNodeArena::Create(sizeof(fTreeMap<int, int>::Node), 8, &arena));
    {
        fArenaTreeMap<int, int> m{fArenaNodeSource(arena)};
        for (int k = 0; k < 20; ++k)
            m.FindOrAdd(k) = k;
        // The first eight of the twenty nodes use up the arena. Key 3 is among them, so erasing it
        // frees one place, while the twelve heap nodes must not add to the count when cleared.
        EXPECT_EQ(arena->FreeCount(), 0u);
        m.EraseKey(3);
        EXPECT_EQ(arena->FreeCount(), 1u);
        m.Clear();
        EXPECT_EQ(arena->FreeCount(), 8u);
    }
    // The map's scope has ended by now, as its nodes must go back before the arena does.
    arena->Release();
}

TEST(fTreeMap, RandomOperationsMatchStdMap)
{
    std::mt19937 rng(5);
    Counting::Reset();
    {
        fTreeMap<int, Counting> m;
        fTreeSet<uint32_t> set;
        std::map<int, int64_t> model;
        std::set<uint32_t> setModel;
        for (int step = 0; step < 30000; ++step)
        {
            int k = int(rng() % 600) - 300;
            int op = int(rng() % 6);
            if (op < 2)
            {
                m.FindOrAdd(k).value += step;
                model[k] += step;
            }
            else if (op == 2)
                ASSERT_EQ(m.EraseKey(k), model.erase(k));
            else if (op == 3)
            {
                auto* lb = m.LowerBound(k);
                auto it = model.lower_bound(k);
                // Both must agree on having reached the end before either result is read.
                ASSERT_EQ(static_cast<fRBNode*>(lb) == m.End(), it == model.end());
                if (it != model.end())
                {
                    ASSERT_EQ(lb->key, it->first);
                }
            }
            else if (op == 4 && !model.empty())
            {
                // Erase a short range starting at the lower bound.
                auto* first = m.LowerBound(k);
                fRBNode* last = first;
                auto it = model.lower_bound(k);
                auto itEnd = it;
                // Moves both ends on together by at most three entries, stopping at the header.
                // The range excludes last, so a lower bound at the end erases nothing.
                for (int i = 0; i < 3 && last != m.End(); ++i, ++itEnd)
                    last = RedBlackTree::Next(last);
                m.EraseRange(first, last);
                model.erase(it, itEnd);
            }
            else if (rng() % 1000 == 0)
            {
                m.Clear();
                model.clear();
            }
            uint32_t sk = rng() % 200;
            if (rng() & 1)
            {
                ASSERT_EQ(set.Insert(sk), setModel.insert(sk).second);
            }
            else
                ASSERT_EQ(set.EraseKey(sk), setModel.erase(sk));
            ASSERT_EQ(m.Size(), model.size());
            ASSERT_EQ(Counting::S().Live(), int64_t(model.size()));
            // The size and the live count are compared at every step, the complete walk just at
            // every 101st to keep the run short.
            if (step % 101 == 0)
            {
                ASSERT_TRUE(ValidTree(m.End()));
                auto it = model.begin();
                for (auto& node : m)
                {
                    ASSERT_EQ(node.key, it->first);
                    ASSERT_EQ(node.value.value, it->second);
                    ++it;
                }
                ASSERT_TRUE(it == model.end());
                auto sit = setModel.begin();
                for (auto& node : set)
                    ASSERT_EQ(node.key, *sit++);
            }
        }
    }
    EXPECT_EQ(Counting::S().Live(), 0);
}
