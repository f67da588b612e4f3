/*
 * Tests the fixed-size table in which threads register an id and a value, and which other threads
 * can read by index. Registration also stores the entry index in the thread's context, and
 * unregistering resets that to -1 and frees the entry. One test fills the table to force a
 * refusal, the other registers and unregisters at a high rate. Both compare the number of free
 * entries before and after, so a leaked entry is noticed.
 */
#include "kestro/src/core/threads/ThreadContext.h"
#include "kestro/src/core/threads/fThreadTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace
{
// Counts entries whose id reads as 0, the mark of a free one. id is preset to 1 for each read, so
// a read that writes nothing is not counted as free.
int FreeEntries()
{
    int n = 0;
    for (uint32_t i = 0; i < kThreadTableSize; ++i)
    {
        uint32_t id = 1;
        fThreadTableRead(i, &id, nullptr);
        n += id == 0;
    }
    return n;
}

// What one thread got from registering. The outputs start at 0, so the -1 expected after a refusal
// must have been written by the call.
struct Registration
{
    bool ok = false;
    int64_t id = 0;
    int32_t entry = 0;
    int32_t contextEntry = 0;
};
} // namespace

TEST(fThreadTable, FullTableRefusesRegistrationWithBothOutputsMinusOne)
{
    const int freeEntries = FreeEntries();
    const int kThreads = freeEntries + 1;
    std::vector<Registration> regs(kThreads);
    std::atomic<int> registered{0};
    std::atomic<bool> release{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            Registration& r = regs[i];
            // The value differs for each thread, so reading an entry back shows whose registration
            // it holds.
            r.ok = fRegisterThread(&r.id, &r.entry, 1000u + static_cast<uint32_t>(i));
            r.contextEntry = fGetThreadContext().threadTableEntry;
            registered.fetch_add(1);
            while (!release.load())
                std::this_thread::yield();
            // The refused thread calls this too, so unregistering without an entry has to leave
            // the context at -1.
            fUnregisterThread();
            EXPECT_EQ(fGetThreadContext().threadTableEntry, -1);
        });
    // No thread unregisters before release is set, so the table is full at this point and exactly
    // one registration has failed.
    while (registered.load() < kThreads)
        std::this_thread::yield();

    int failures = 0;
    std::set<int64_t> ids;
    std::set<int32_t> entries;
    for (int i = 0; i < kThreads; ++i)
    {
        const Registration& r = regs[i];
        EXPECT_EQ(r.contextEntry, r.entry);
        if (!r.ok)
        {
            ++failures;
            EXPECT_EQ(r.id, -1);
            EXPECT_EQ(r.entry, -1);
            continue;
        }
        ids.insert(r.id);
        entries.insert(r.entry);
        uint32_t id = 0, value = 0;
        ASSERT_TRUE(fThreadTableRead(static_cast<uint32_t>(r.entry), &id, &value));
        // The table hands back 32 bits, so the 64-bit id is narrowed before comparing.
        EXPECT_EQ(id, static_cast<uint32_t>(r.id));
        EXPECT_EQ(value, 1000u + static_cast<uint32_t>(i));
        EXPECT_NE(r.id, 0);
    }
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(ids.size(), static_cast<size_t>(freeEntries));
    EXPECT_EQ(entries.size(), static_cast<size_t>(freeEntries));
    release = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(FreeEntries(), freeEntries);
    // kThreadTableSize is one past the last index and must be refused. Null outputs are accepted.
    EXPECT_FALSE(fThreadTableRead(kThreadTableSize, nullptr, nullptr));
}

TEST(fThreadTable, StressRegistrationKeepsEachLiveEntryToItsOwner)
{
    constexpr int kThreads = 12, kRounds = 400;
    const int before = FreeEntries();
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i)
            {
                int64_t id;
                int32_t entry;
                // A refused round holds no entry, so it is skipped without unregistering.
                if (!fRegisterThread(&id, &entry, static_cast<uint32_t>(t)))
                    continue;
                uint32_t seenId = 0, seenValue = 0;
                fThreadTableRead(static_cast<uint32_t>(entry), &seenId, &seenValue);
                // If two live threads were given the same entry, one of them could read the
                // other's id or value here.
                if (seenId != static_cast<uint32_t>(id) || seenValue != static_cast<uint32_t>(t))
                    mismatches.fetch_add(1);
                fUnregisterThread();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(FreeEntries(), before);
}
