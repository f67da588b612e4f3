#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/memory/fLockFreePool.h"
#include "kestro/src/core/strings/fStringA.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Map = fPooledTreeMap<uint64_t, uint64_t>;
constexpr size_t kNodeBytes = fPooledTreeNodeBytes<uint64_t, uint64_t>();

// A pool that holds exactly n blocks and may not grow: the map's node supply is visible.
struct FixedPool
{
    explicit FixedPool(size_t n) : pool(nullptr, kNodeBytes, 0)
    {
        pool.Grow(fLockFreePool::kChunkHeaderBytes + n * kNodeBytes);
    }
    fLockFreePool pool;
};
} // namespace

TEST(fPooledTreeMap, NodesComeFromThePoolAndGoBackToIt)
{
    static_assert(kNodeBytes % 16 == 0);
    FixedPool fixed(4);
    Map m(&fixed.pool);
    EXPECT_EQ(m.NodeSource().Pool(), &fixed.pool);
    for (uint64_t k = 0; k < 4; ++k)
    {
        auto [node, inserted] = m.Insert(k, k * 10);
        ASSERT_TRUE(node && inserted);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(node) % 16, 0u);
    }
    // The pool is empty and cannot grow: the insertion fails and leaves the map as it was.
    auto [none, added] = m.Insert(99, 1);
    EXPECT_EQ(none, nullptr);
    EXPECT_FALSE(added);
    EXPECT_EQ(m.Size(), 4u);
    EXPECT_FALSE(m.Contains(99));

    // An erased node is pushed back and is the next one handed out.
    Map::Node* two = m.Find(2);
    EXPECT_EQ(m.EraseKey(2), 1u);
    auto [again, ok] = m.Insert(99, 1);
    ASSERT_TRUE(ok);
    EXPECT_EQ(again, two);

    // A clear returns all four: another map on the same pool gets them.
    m.Clear();
    EXPECT_EQ(m.Size(), 0u);
    Map other(&fixed.pool);
    for (uint64_t k = 0; k < 4; ++k)
        EXPECT_TRUE(other.Insert(k, k).second);
    EXPECT_FALSE(other.Insert(4, 4).second);
}

TEST(fPooledTreeMap, GrowsThePoolAndKeepsOrderAndReferences)
{
    using StringMap = fPooledTreeMap<fStringA, int>;
    fLockFreePool pool(nullptr, fPooledTreeNodeBytes<fStringA, int>(), 4 * fPooledTreeNodeBytes<fStringA, int>() + 16);
    fStringA key("shared-key");
    {
        StringMap m(&pool);
        const char* texts[] = {"delta", "alpha", "charlie", "bravo", "echo", "alp", ""};
        for (int i = 0; i < 7; ++i)
            m.FindOrAdd(fStringA(texts[i])) = i;
        m.FindOrAdd(key) = 42;
        EXPECT_EQ(key.RefCount(), 2u);
        EXPECT_GE(pool.ChunkCount(), 2u);  // four nodes a chunk
        std::vector<std::string> order;
        for (auto& node : m)
            order.emplace_back(node.key.CStr());
        EXPECT_EQ(order, (std::vector<std::string>{"", "alp", "alpha", "bravo", "charlie", "delta", "echo", "shared-key"}));
        m.EraseRange(m.Begin(), m.End());
        EXPECT_EQ(m.Size(), 0u);
        EXPECT_EQ(key.RefCount(), 1u);
        m.FindOrAdd(key) = 1;
        EXPECT_EQ(key.RefCount(), 2u);
    }
    // The map's destruction cleared it: the key's reference is back and the pool still stands.
    EXPECT_EQ(key.RefCount(), 1u);
    EXPECT_NE(pool.Pop(), nullptr);
}

// Several threads each own a pooled map on one shared, growing pool: nodes are taken and given
// back concurrently, and no node is ever handed to two maps.
TEST(fPooledTreeMap, MapsOnDifferentThreadsShareOnePool)
{
    fLockFreePool pool(nullptr, kNodeBytes, 64 * kNodeBytes + 16);
    constexpr int kThreads = 4;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kThreads; ++w)
        threads.emplace_back([&, w] {
            std::mt19937 rng(uint32_t(w) * 31 + 7);
            Map m(&pool);
            std::map<uint64_t, uint64_t> model;
            const uint64_t tag = uint64_t(w) << 32;
            for (int step = 0; step < 20000; ++step)
            {
                const uint64_t k = rng() % 300;
                if (rng() % 3)
                {
                    m.FindOrAdd(k) = tag | uint64_t(step);
                    model[k] = tag | uint64_t(step);
                }
                else if (m.EraseKey(k) != model.erase(k))
                    ++failures;
                if (step % 4096 == 0)
                {
                    m.Clear();
                    model.clear();
                }
            }
            auto it = model.begin();
            for (auto& node : m)
            {
                if (it == model.end() || node.key != it->first || node.value != it->second)
                    ++failures;
                else
                    ++it;
            }
            if (it != model.end() || m.Size() != model.size())
                ++failures;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}
