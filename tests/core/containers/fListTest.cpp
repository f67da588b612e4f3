/*
 * Checks fList, PooledList and fIntrusiveList through their public calls, mostly by running the
 * same operations on a std::list and comparing the contents. Values and Ids turn a list into a
 * vector, so one comparison covers order, length and linkage. Several checks look at the head node
 * directly, because an empty list must have a head linked to itself. The last two tests follow the
 * nodes back to their source: the global pool, a fixed arena, and the pool shared by several
 * threads.
 */
#include "kestro/src/core/containers/PooledList.h"
#include "kestro/src/core/containers/fList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <random>
#include <thread>
#include <vector>

namespace
{
// Narrows each element to 32 bits so that lists of different element types compare with one model
// vector. This loses nothing here, as the values passed in are small.
template <typename L>
std::vector<uint32_t> Values(L& l)
{
    // Sized by a first walk: the random-operations test copies both lists out at every step.
    size_t count = 0;
    for (auto it = l.begin(); it != l.end(); ++it)
        ++count;
    std::vector<uint32_t> v;
    v.reserve(count);
    for (auto x : l)
        v.push_back(uint32_t(x));
    return v;
}

struct Item : fListLink
{
    int id;
};

// The walk stops at this list's own head, so it also relies on the last node being linked back to
// that head and not to another list's. The downcast holds because the nodes linked in these tests
// are Items.
std::vector<int> Ids(fIntrusiveList& l)
{
    std::vector<int> v;
    for (fListLink* n = l.First(); n != l.Head(); n = n->next)
        v.push_back(static_cast<Item*>(n)->id);
    return v;
}
} // namespace

TEST(fList, CopyRemoveValueAndAppend)
{
    fList<uint32_t> empty;
    fList<uint32_t> copy(empty);
    EXPECT_TRUE(copy.IsEmpty());
    // A copy that took over the source's links would point at the head of the other list.
    EXPECT_EQ(copy.Head()->next, copy.Head());
    EXPECT_EQ(copy.Head()->prev, copy.Head());

    fList<uint32_t> l;
    for (uint32_t v : {7, 1, 7, 2, 7})
        l.PushBack(v);
    EXPECT_EQ(l.RemoveValue(9), 0u);
    // The three 7s sit at the front, in the middle and at the tail, so one call covers unlinking
    // at each position.
    EXPECT_EQ(l.RemoveValue(7), 3u);
    EXPECT_EQ(Values(l), (std::vector<uint32_t>{1, 2}));
    // Appending right after the tail was removed shows that the head's prev now leads to 2.
    l.PushBack(5);
    EXPECT_EQ(Values(l), (std::vector<uint32_t>{1, 2, 5}));
    fList<uint32_t> c2(l);
    EXPECT_EQ(Values(c2), Values(l));
}

TEST(fList, RandomOperationsMatchStdList)
{
    std::mt19937 rng(11);
    fList<uint32_t> l;
    PooledList<uint64_t> pooled;
    std::list<uint32_t> model;
    for (int step = 0; step < 20000; ++step)
    {
        uint32_t v = rng() % 40;
        int op = int(rng() % 4);
        // Half the steps push, a quarter remove a value, and the rest clear with a chance of 1 in
        // 200, so the lists have time to grow between clears.
        if (op < 2)
        {
            l.PushBack(v);
            pooled.PushBack(v);
            model.push_back(v);
        }
        else if (op == 2)
        {
            uint64_t n = 0;
            for (auto it = model.begin(); it != model.end();)
                it = *it == v ? (++n, model.erase(it)) : std::next(it);
            ASSERT_EQ(l.RemoveValue(v), n);
            // PooledList removes one match per call and reports whether it found one, while fList
            // removes all matches and returns their number. Looping until false brings both to the
            // same state.
            while (pooled.RemoveValue(v))
            {
            }
        }
        else if (rng() % 200 == 0)
        {
            l.Clear();
            pooled.Clear();
            model.clear();
        }
        const std::vector<uint32_t> expected(model.begin(), model.end());
        ASSERT_EQ(Values(l), expected) << step;
        ASSERT_EQ(Values(pooled), expected) << step;
    }
}

TEST(fIntrusiveList, SpliceExchangesContents)
{
    Item items[5];
    for (int i = 0; i < 5; ++i)
        items[i].id = i;
    fIntrusiveList a, b;
    // Exchanging two empty lists must leave each head linked to itself.
    a.Splice(b);
    EXPECT_TRUE(a.IsEmpty() && b.IsEmpty());
    a.PushBack(&items[0]);
    a.PushBack(&items[1]);
    b.PushBack(&items[2]);
    b.PushBack(&items[3]);
    b.PushBack(&items[4]);
    a.Splice(b);
    EXPECT_EQ(Ids(a), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(Ids(b), (std::vector<int>{0, 1}));
    fIntrusiveList c;
    // With one side empty, the nodes move over and the list that gave them up must become a proper
    // empty list again.
    c.Splice(b);
    EXPECT_EQ(Ids(c), (std::vector<int>{0, 1}));
    EXPECT_TRUE(b.IsEmpty());
    b.Splice(c);
    EXPECT_EQ(Ids(b), (std::vector<int>{0, 1}));
    EXPECT_TRUE(c.IsEmpty());
    EXPECT_EQ(c.Head()->next, c.Head());
}

TEST(PooledList, ClearReturnsNodesToTheirSource)
{
    {
        PooledList<void*> l;
        l.Clear();
        EXPECT_TRUE(l.IsEmpty());
        l.PushBack(&l);
        // Kept for its address alone; the node is given back by the next Clear.
        const fListLink* node = l.Head()->next;
        l.Clear();
        // The node went back on the pool's free list, so the next node taken is that one.
        l.PushBack(nullptr);
        EXPECT_EQ(l.Head()->next, node);
        l.Remove(static_cast<PooledList<void*>::Node*>(const_cast<fListLink*>(l.Head()->next)));
        EXPECT_TRUE(l.IsEmpty());
        EXPECT_EQ(l.Head()->next, l.Head());
    }
    struct Big
    {
        uint64_t v[4];
        bool operator==(const Big& o) const { return v[0] == o.v[0]; }
    };
    fNodeArena* arena = nullptr;
    ASSERT_TRUE(fNodeArena::Create(sizeof(PooledList<Big>::Node), 4, &arena));
    {
        fArenaPooledList<Big> l{fArenaNodeSource(arena)};
        // Ten pushes against an arena of four nodes use it up, and Clear must bring exactly those
        // four back.
        for (uint64_t i = 0; i < 10; ++i)
            l.PushBack(Big{{i, 0, 0, 0}});
        EXPECT_EQ(arena->FreeCount(), 0u);
        l.Clear();
        EXPECT_EQ(arena->FreeCount(), 4u);
    }
    // The inner scope has ended the list by now, so nothing still draws on the arena when it is
    // released.
    arena->Release();
}

// Lists on several threads take nodes from and give them back to the one global pool at once;
// each list keeps exactly its own values.
TEST(PooledList, ListsOnDifferentThreadsShareTheGlobalPool)
{
    EXPECT_EQ(fListNodePool().BlockSize(), kListNodePoolBlockSize);
    constexpr int kThreads = 4;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kThreads; ++w)
        threads.emplace_back([&, w] {
            std::mt19937 rng(uint32_t(w) + 11);
            PooledList<uintptr_t> l;
            std::list<uintptr_t> model;
            for (int step = 0; step < 20000; ++step)
            {
                // The thread number fills the upper half, so a value that strayed in from another
                // thread's list cannot match: thread 2 drawing 5 stores 0x200000005.
                const uintptr_t v = (uintptr_t(w) << 32) | (rng() % 64);
                // At 100 entries the step goes to the removal branch whatever the next random bit
                // would be, which bounds each list.
                if (model.size() < 100 && (rng() & 1))
                {
                    if (!l.PushBack(v))
                        ++failures;
                    model.push_back(v);
                }
                else
                {
                    auto it = std::find(model.begin(), model.end(), v);
                    if (l.RemoveValue(v) != (it != model.end()))
                        ++failures;
                    if (it != model.end())
                        model.erase(it);
                }
                // The last clear comes at step 15000, so the remaining steps leave contents for
                // the final walk to compare.
                if (step % 5000 == 0)
                {
                    l.Clear();
                    model.clear();
                }
            }
            auto it = model.begin();
            for (uintptr_t v : l)
            {
                if (it == model.end() || *it != v)
                    ++failures;
                else
                    ++it;
            }
            if (it != model.end())
                ++failures;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}
