#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
class GlobalTable : public ::testing::Test
{
protected:
    void SetUp() override { SymbolTable::CreateGlobal(); }
    void TearDown() override { SymbolTable::ReleaseGlobal(); }
};

uint16_t Intern(SymbolTable& t, const char* s, bool permanent = false) { return t.Intern(s, t.Hash(s), permanent); }
} // namespace

TEST(SymbolTable, EmptyNamesAndBucketFloor)
{
    SymbolTable t(65536, 16, true);
    EXPECT_EQ(t.BucketCount(), 128u);
    EXPECT_EQ(Intern(t, ""), 0u);
    EXPECT_EQ(t.Find("", t.Hash("")), 0u);
    EXPECT_EQ(t.Hash(""), 5381u);
    uint16_t zero = 0;
    t.Release(&zero);
    EXPECT_EQ(zero, 0u);
}

TEST(SymbolTable, RecordBlocksHoldTextPlusSeven)
{
    SymbolTable t(65536, 128, true);
    EXPECT_EQ(t.RecordBlockSize(Intern(t, "123456789")), 16u);
    EXPECT_EQ(t.RecordBlockSize(Intern(t, "1234567890")), 32u);
}

TEST(SymbolTable, PermanentNamesSurviveReleases)
{
    SymbolTable t(65536, 128, true);
    uint16_t a = Intern(t, "name");
    uint16_t b = Intern(t, "name", true);
    EXPECT_EQ(a, b);
    EXPECT_EQ(t.RefCount(a), -1);
    uint16_t c = a;
    t.Release(&c);
    EXPECT_EQ(c, 0u);
    t.Release(&b);
    EXPECT_EQ(t.Find("name", t.Hash("name")), a);
    EXPECT_STREQ(t.Text(a), "name");
}

TEST(SymbolTable, ReleasedNameIsInternedAfresh)
{
    SymbolTable t(65536, 128, true);
    uint16_t a = Intern(t, "gone");
    t.AddRef(a);
    EXPECT_EQ(t.RefCount(a), 2);
    uint16_t copy = a;
    t.Release(&copy);
    EXPECT_EQ(t.Find("gone", t.Hash("gone")), a);
    t.Release(&a);
    EXPECT_EQ(t.Find("gone", t.Hash("gone")), 0u);
    uint16_t again = Intern(t, "gone");
    EXPECT_NE(again, 0u);
    EXPECT_STREQ(t.Text(again), "gone");
    EXPECT_EQ(t.RefCount(again), 1);
}

// The releasing thread drops the count to 0 and then waits for the lock to unlink the record.
// In that window Find must not hand the dying record out, and Intern must make a new one.
TEST(SymbolTable, DyingRecordIsNeverHandedOut)
{
    SymbolTable t(65536, 128, true);
    uint16_t h = Intern(t, "dying");
    t.Lock().Lock();
    std::thread releaser([&] {
        uint16_t copy = h;
        t.Release(&copy);
    });
    while (t.RefCount(h) != 0)
        std::this_thread::yield();
    EXPECT_EQ(t.Find("dying", t.Hash("dying")), 0u);
    uint16_t fresh = Intern(t, "dying");
    EXPECT_NE(fresh, h);
    t.AddRef(h);
    EXPECT_EQ(t.RefCount(h), 0);
    t.Lock().Unlock();
    releaser.join();
    EXPECT_EQ(t.Find("dying", t.Hash("dying")), fresh);
    EXPECT_EQ(t.RefCount(fresh), 1);
}

TEST_F(GlobalTable, NamesAreCaseInsensitiveAndKeepTheirFirstText)
{
    SymbolHandle a("Park_Entrance");
    SymbolHandle b("PARK_ENTRANCE");
    EXPECT_EQ(a, b);
    EXPECT_STREQ(b.GetText(), "Park_Entrance");
    SymbolHandle e1("\xC3\xA9");
    SymbolHandle e2("\xC3\x89");
    EXPECT_NE(e1, e2);
    SymbolHandle c = a;
    EXPECT_EQ(SymbolTable::Global()->RefCount(a.Id()), 3);
    c.Assign(c);
    c.Assign(a);
    EXPECT_EQ(SymbolTable::Global()->RefCount(a.Id()), 3);
    c.Release();
    EXPECT_TRUE(c.IsNull());
    EXPECT_STREQ(c.GetText(), "");
}

TEST_F(GlobalTable, ContainersKeyedByNamesHoldOneReferencePerKey)
{
    SymbolHandle first("first");
    SymbolHandle second("second");
    {
        fTreeMap<SymbolHandle, int> tree;
        tree.FindOrAdd(second) = 2;
        tree.FindOrAdd(first) = 1;
        // Ordered by id, not by text.
        EXPECT_EQ(tree.Begin()->key.Id(), first.Id() < second.Id() ? first.Id() : second.Id());
        EXPECT_EQ(SymbolTable::Global()->RefCount(first.Id()), 2);
        fHashMap<uint16_t, int> byId;
        byId.Insert(first.Id(), 1);
        EXPECT_TRUE(byId.Contains(first.Id()));
    }
    EXPECT_EQ(SymbolTable::Global()->RefCount(first.Id()), 1);
}

TEST(SymbolTable, PoolExhaustionReturnsZeroAndFreedSpaceIsReused)
{
    SymbolTable t(8192, 128, true);
    std::vector<uint16_t> handles;
    for (int i = 0;; ++i)
    {
        std::string name = "symbol_" + std::to_string(i);
        uint16_t h = Intern(t, name.c_str());
        if (!h)
            break;
        handles.push_back(h);
        ASSERT_LT(i, 10000);
    }
    ASSERT_GT(handles.size(), 50u);
    size_t freeBefore = t.Pool()->FreeBytes();
    for (size_t i = 0; i < handles.size(); i += 2)
        t.Release(&handles[i]);
    EXPECT_GT(t.Pool()->FreeBytes(), freeBefore);
    for (size_t i = 0; i < handles.size(); i += 2)
    {
        std::string name = "redone_" + std::to_string(i);  // same length: exact fit
        EXPECT_NE(Intern(t, name.c_str()), 0u) << i;
    }
    for (size_t i = 1; i < handles.size(); i += 2)
        EXPECT_EQ(std::string(t.Text(handles[i])), "symbol_" + std::to_string(i));
}

TEST(fHandlePool, FreeCoalescesNeighbours)
{
    fHandlePool pool(4096);
    size_t total = pool.FreeBytes();
    uint16_t a = pool.Alloc(10), b = pool.Alloc(40), c = pool.Alloc(4);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(pool.BlockSize(a), 16u);
    EXPECT_EQ(pool.BlockSize(b), 48u);
    pool.Free(a);
    pool.Free(c);
    pool.Free(b);
    EXPECT_EQ(pool.FreeBytes() + 0, total - (pool.HandleCount() > 3 ? 16u * 16 : 0u));
    // One free block again: the whole space comes back as one block.
    EXPECT_EQ(pool.NextFree(pool.FirstFree()), 1u);
}

// djb2 over signed bytes, with A-Z raised by 32 in a case-insensitive table; every length
// around the four-byte steps, and bytes from 0x80 up adding negative values.
TEST(SymbolTable, HashIsDjb2OverSignedBytes)
{
    auto reference = [](const char* s, bool fold) {
        uint32_t h = 5381;
        for (; *s; ++s)
        {
            char c = fold && *s >= 'A' && *s <= 'Z' ? char(*s + 32) : *s;
            h = h * 33u + uint32_t(int32_t(static_cast<signed char>(c)));
        }
        return h;
    };
    SymbolTable exact(8192, 128, true), folded(8192, 128, false);
    const std::string text = "AbC\xE9/Name_Zz\x80\xFFq";
    for (size_t n = 0; n <= text.size(); ++n)
    {
        const std::string s = text.substr(0, n);
        EXPECT_EQ(exact.Hash(s.c_str()), reference(s.c_str(), false)) << n;
        EXPECT_EQ(folded.Hash(s.c_str()), reference(s.c_str(), true)) << n;
    }
    EXPECT_EQ(exact.Hash("\xE9"), 5381u * 33u - 23u);
    EXPECT_EQ(folded.Hash("NAME"), folded.Hash("name"));
}

// The pool's space is one region of the region base: exactly the asked size, never extended.
TEST(fHandlePool, SpaceIsOneFixedRegionOfThePoolSize)
{
    fHandlePool pool(16384);
    ASSERT_TRUE(pool.Valid());
    EXPECT_EQ(pool.RegionCount(), 1u);
    EXPECT_FALSE(pool.MayGrow());
    EXPECT_EQ(pool.UsableEnd(0) - pool.RegionAt(0).start, 16384u);
    EXPECT_EQ(pool.AllocationCount(), 0u);
    // Filling it adds no region: the failed allocation is the answer.
    while (pool.Alloc(256))
    {
    }
    EXPECT_EQ(pool.RegionCount(), 1u);
    EXPECT_EQ(pool.UsableEnd(0) - pool.RegionAt(0).start, 16384u);
}

// Threads intern, copy and release overlapping names. A name is never revived after its last
// release (a live handle's text always matches) and one id never names two texts at once.
TEST(SymbolTable, ConcurrentInternAndReleaseKeepNamesDistinct)
{
    SymbolTable t(1 << 20, 1024, false);
    constexpr int kThreads = 8;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kThreads; ++w)
        threads.emplace_back([&, w] {
            std::mt19937 rng(uint32_t(w) * 7919u);
            std::vector<std::pair<uint16_t, std::string>> held;
            for (int i = 0; i < 20000; ++i)
            {
                if (held.size() < 32 && (rng() & 1))
                {
                    std::string name = "n" + std::to_string(rng() % 200);
                    uint16_t h = t.Intern(name.c_str(), t.Hash(name.c_str()), false);
                    if (!h || name != t.Text(h))
                        ++failures;
                    if (rng() % 3 == 0)
                    {
                        t.AddRef(h);
                        held.emplace_back(h, name);
                    }
                    held.emplace_back(h, name);
                }
                else if (!held.empty())
                {
                    size_t k = rng() % held.size();
                    if (held[k].second != t.Text(held[k].first) || t.RefCount(held[k].first) < 1)
                        ++failures;
                    uint16_t found = t.Find(held[k].second.c_str(), t.Hash(held[k].second.c_str()));
                    if (found == 0)
                        ++failures;  // we hold a reference, so a live record must exist
                    t.Release(&held[k].first);
                    held.erase(held.begin() + long(k));
                }
            }
            for (auto& h : held)
                t.Release(&h.first);
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    for (int i = 0; i < 200; ++i)
    {
        std::string name = "n" + std::to_string(i);
        EXPECT_EQ(t.Find(name.c_str(), t.Hash(name.c_str())), 0u) << name;
    }
}

// Names added as known-absent share chains with interned ones (128 buckets, 600 names) and are
// found, interned and released exactly like them.
TEST(SymbolTable, NamesAddedAsAbsentShareChainsWithInternedOnes)
{
    SymbolTable t(65536, 128, true);
    std::vector<uint16_t> handles;
    for (int i = 0; i < 600; ++i)
    {
        const std::string name = "Name." + std::to_string(i);
        handles.push_back(i % 2 ? t.InternAbsent(name.c_str(), t.Hash(name.c_str()), i % 4 == 1)
                                : Intern(t, name.c_str()));
        ASSERT_NE(handles.back(), 0u) << i;
    }
    for (int i = 0; i < 600; ++i)
    {
        const std::string name = "Name." + std::to_string(i);
        EXPECT_EQ(t.Find(name.c_str(), t.Hash(name.c_str())), handles[size_t(i)]) << i;
        EXPECT_EQ(Intern(t, name.c_str()), handles[size_t(i)]) << i;
        EXPECT_STREQ(t.Text(handles[size_t(i)]), name.c_str());
    }
    // Two references on a counted name: both go, and the name is gone from its chain.
    uint16_t h = handles[3], again = handles[3];
    t.Release(&h);
    t.Release(&again);
    EXPECT_EQ(t.Find("Name.3", t.Hash("Name.3")), 0u);
    EXPECT_EQ(t.Find("Name.5", t.Hash("Name.5")), handles[5]);
    SymbolTable small(4096, 128, true);
    uint16_t last = 1;
    for (int i = 0; last; ++i)
        last = small.InternAbsent(("Filler.name." + std::to_string(i)).c_str(), small.Hash("x"), true);
    EXPECT_EQ(last, 0u);
}

// A table copied into a larger pool answers exactly as the original did, handle for handle, and
// then takes new names as a table filled name by name would: filled to the brim (no free block
// left at the top of the pool) and with room left at the top, with released names leaving holes.
TEST(SymbolTable, ACopyIntoALargerPoolKeepsEveryHandleAndTakesMoreNames)
{
    bool sawFull = false, sawRoomAtTop = false;
    for (size_t nameLength : {1u, 5u, 9u, 16u, 23u, 30u})
    {
        SCOPED_TRACE(nameLength);
        SymbolTable small(8192, 128, true);
        auto nameOf = [&](int i) {
            std::string n = "n" + std::to_string(i);
            return n + std::string(nameLength > n.size() ? nameLength - n.size() : 0, '.');
        };
        std::vector<std::string> names;
        std::vector<uint16_t> handles;
        for (int i = 0;; ++i)
        {
            const std::string name = nameOf(i);
            const uint16_t h = small.Intern(name.c_str(), small.Hash(name.c_str()), i % 3 == 0);
            if (!h)
                break;
            names.push_back(name);
            handles.push_back(h);
        }
        // Filled to the brim, or with a top block too small for the next name.
        (small.Pool()->FreeBytes() == 0 ? sawFull : sawRoomAtTop) = true;
        // Every fifth counted name goes: free blocks and free handles inside the pool.
        for (size_t i = 1; i < handles.size(); i += 5)
            if (i % 3 != 0)
            {
                uint16_t h = handles[i];
                small.Release(&h);
                handles[i] = 0;
            }

        SymbolTable smaller(4096, 128, true), other(16384, 256, true);
        EXPECT_FALSE(smaller.CopyFrom(small));
        EXPECT_FALSE(other.CopyFrom(small));
        SymbolTable copy(16384, 128, true);
        ASSERT_TRUE(copy.CopyFrom(small));
        for (size_t i = 0; i < names.size(); ++i)
        {
            const char* name = names[i].c_str();
            EXPECT_EQ(copy.Find(name, copy.Hash(name)), small.Find(name, small.Hash(name))) << name;
            if (handles[i])
            {
                EXPECT_STREQ(copy.Text(handles[i]), name);
                EXPECT_EQ(copy.RefCount(handles[i]), small.RefCount(handles[i]));
                EXPECT_EQ(copy.RecordBlockSize(handles[i]), small.RecordBlockSize(handles[i]));
            }
        }
        // The copy goes on as a table of its size: old names are found, released ones come back
        // under new handles, and it holds about twice as many names as the small one did.
        SymbolTable plain(16384, 128, true);
        size_t copyNames = 0, plainNames = 0;
        for (int i = 0;; ++i)
        {
            const std::string name = nameOf(i);
            const uint16_t h = copy.Intern(name.c_str(), copy.Hash(name.c_str()), true);
            if (!h)
                break;
            ++copyNames;
            if (size_t(i) < handles.size() && handles[size_t(i)])
            {
                EXPECT_EQ(h, handles[size_t(i)]) << name;
            }
            EXPECT_STREQ(copy.Text(h), name.c_str());
        }
        for (int i = 0; plain.Intern(nameOf(i).c_str(), plain.Hash(nameOf(i).c_str()), true); ++i)
            ++plainNames;
        EXPECT_GT(copyNames, names.size());
        EXPECT_GE(copyNames + 2, plainNames);
        EXPECT_LE(copyNames, plainNames + 2);
        for (size_t i = 0; i < copyNames; ++i)
            EXPECT_NE(copy.Find(nameOf(int(i)).c_str(), copy.Hash(nameOf(int(i)).c_str())), 0u) << i;
    }
    EXPECT_TRUE(sawFull);
    EXPECT_TRUE(sawRoomAtTop);
}

// Names that share long prefixes, differ only in their 7th to 9th byte, or end right around
// eight bytes are told apart exactly, also in blocks that held a longer name before (bytes past
// a shorter name's end are left from the old one). Checked against a map of the names alive.
TEST(SymbolTable, NamesAroundEightBytesAreToldApartExactly)
{
    for (bool caseSensitive : {true, false})
    {
        SCOPED_TRACE(caseSensitive);
        SymbolTable t(65536, 128, caseSensitive);
        const std::vector<std::string> stems = {"OnFire", "OnFireX", "OnFireXY", "OnFireXYZ", "a", "abcdefg", "abcdefgh"};
        std::vector<std::string> names;
        for (const std::string& s : stems)
            for (const char* tail : {"", "1", "12", "123", "1234567890"})
                names.push_back(s + tail);
        std::vector<std::pair<std::string, uint16_t>> alive;
        auto check = [&] {
            for (const std::string& n : names)
            {
                uint16_t expected = 0;
                for (const auto& [name, h] : alive)
                    if (name == n)
                        expected = h;
                EXPECT_EQ(t.Find(n.c_str(), t.Hash(n.c_str())), expected) << n;
            }
        };
        for (const std::string& n : names)
            alive.push_back({n, Intern(t, n.c_str())});
        check();
        // The long names go; shorter ones are interned into their blocks, over the old bytes.
        for (auto& [name, h] : alive)
            if (name.size() > 9)
                t.Release(&h);
        std::erase_if(alive, [](const auto& a) { return a.first.size() > 9; });
        std::vector<std::string> shorter;
        for (const std::string& s : stems)
            shorter.push_back(s + "9");
        for (const char* n : {"OnFir", "OnFi9", "abcdef", "OnFir9", "abcde9"})
            shorter.push_back(n);
        for (const std::string& n : shorter)
        {
            alive.push_back({n, Intern(t, n.c_str())});
            EXPECT_EQ(Intern(t, n.c_str()), alive.back().second) << n;
        }
        names.insert(names.end(), shorter.begin(), shorter.end());
        check();
    }
}
