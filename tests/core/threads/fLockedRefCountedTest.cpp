/*
 * Hammers one reference-counted object from eight threads and checks that its destructor runs
 * exactly once, on the release that returns 0.
 */
#include "kestro/src/core/threads/fLockedRefCounted.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
std::atomic<int> g_destroyed{0};
struct DestructionCountedObject : fLockedRefCounted
{
    ~DestructionCountedObject() override { g_destroyed.fetch_add(1); }
};
} // namespace

TEST(fLockedRefCounted, LastOfManyConcurrentReleasesDestroysOnce)
{
    g_destroyed = 0;
    DestructionCountedObject* object = new DestructionCountedObject;
    constexpr int kThreads = 8, kRefs = 1000;
    for (int i = 0; i < kThreads * kRefs; ++i)
        object->AddRef();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRefs; ++i)
            {
                // Each pass is one reference up and two down, a net loss of one. The 8 * 1000
                // passes use up the 8000 references added beforehand and leave the one the object
                // was created with.
                object->AddRef();
                object->Release();
                object->Release();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(g_destroyed.load(), 0);
    EXPECT_EQ(object->Release(), 0);
    EXPECT_EQ(g_destroyed.load(), 1);
}
