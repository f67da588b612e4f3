/*
 * Checks the hash map and set through their calls and their bucket table: growth, node addresses,
 * key comparison, iteration order and where nodes come from. An empty bucket holds its own
 * address, so lookups and walks must tell bucket words from nodes. Random runs apply each
 * operation to a standard container as well and compare results, sizes and live counts. Small
 * nodes come from a pool shared between maps, so one map's erase can decide which address another
 * map gets.
 */
#include "kestro/src/core/containers/fHashMap.h"

#include "core/containers/CountingElement.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

TEST(fHashMap, NewMapHasSeventeenSelfLinkedBuckets)
{
    fHashMap<uint32_t, int> m;
    EXPECT_EQ(m.BucketCount(), 17u);
    EXPECT_EQ(m.Size(), 0u);
    // An empty bucket points at itself, not at null, so a chain's end is the address of its own
    // bucket.
    for (uint64_t i = 0; i < 17; ++i)
        EXPECT_EQ(m.Buckets()[i], &m.Buckets()[i]);
    EXPECT_EQ(m.Begin(), nullptr);
    EXPECT_FALSE(m.Contains(3));
}

TEST(fHashMap, GrowsThroughPrimesWhenSizeReachesBucketCount)
{
    fHashMap<uint64_t, int> m;
    std::vector<uint64_t> counts{17};
    std::vector<uint64_t> growthSizes;
    for (uint64_t k = 0; k < 3000; ++k)
    {
        m.Insert(k * 7919, int(k));
        if (m.BucketCount() != counts.back())
        {
            counts.push_back(m.BucketCount());
            // Taken right after the insert that grew the table. A first entry of 17 therefore
            // means that the 17th insert itself grows 17 buckets to 29, and the size stays below
            // the bucket count.
            growthSizes.push_back(m.Size());
        }
    }
    EXPECT_EQ(counts, (std::vector<uint64_t>{17, 29, 47, 71, 107, 163, 251, 379, 569, 857, 1289, 1949, 2927, 4391}));
    EXPECT_EQ(growthSizes[0], 17u);
    EXPECT_EQ(growthSizes[1], 29u);
    EXPECT_EQ(growthSizes[2], 47u);
    uint64_t size = m.Size();
    // Clearing removes the elements but keeps the grown bucket table.
    m.Clear();
    EXPECT_EQ(m.Size(), 0u);
    EXPECT_EQ(m.BucketCount(), 4391u);
    EXPECT_GT(size, 0u);
}

TEST(fHashMap, ExistingKeysAreLeftAloneAndValuesKeepTheirAddress)
{
    fHashMap<uint32_t, int> m;
    auto first = m.Insert(5, 50);
    EXPECT_TRUE(first.inserted);
    // Kept across the 900 inserts below, which regrow the table several times; the pointer stays
    // good because growth relinks nodes and does not move them.
    int* value = &first.node->value;
    auto again = m.Insert(5, 99);
    EXPECT_FALSE(again.inserted);
    EXPECT_EQ(again.node, first.node);
    EXPECT_EQ(*value, 50);
    EXPECT_EQ(m.FindOrAdd(5), first.node);
    for (uint32_t k = 100; k < 1000; ++k)
        m.Insert(k, int(k));
    EXPECT_EQ(m.Find(5), value);
    EXPECT_EQ(*value, 50);
    EXPECT_EQ(m.Erase(4), 0u);
    uint64_t buckets = m.BucketCount();
    EXPECT_EQ(m.Erase(5), 1u);
    EXPECT_EQ(m.BucketCount(), buckets);
    // Key 77 was never inserted, so this adds it with a zero value.
    EXPECT_EQ(m.FindOrAdd(77)->value, 0);
}

TEST(fHashMap, TextKeysCompareByTextAndHashBytesAsSigned)
{
    // As a signed char the byte 0xE9 is 233 - 256 = -23, so one step from the start value gives
    // 5381 * 33 - 23. Hashing it as unsigned would add 233 instead.
    EXPECT_EQ(fHashText("\xE9"), 5381u * 33u - 23u);
    EXPECT_EQ(fHashText(""), 5381u);
    fHashMap<fStringA, int> m;
    fStringA a = fStringA::FromCString("name");
    // Takes only the first four characters, which gives the same text in a different block. The
    // assertion below guards this, since a shared block would let a comparison by address pass.
    fStringA b = fStringA::FromChars("name!", 4);
    ASSERT_NE(a.BlockAddress(), b.BlockAddress());
    m.Insert(a, 1);
    EXPECT_FALSE(m.Insert(b, 2).inserted);
    // One reference is held by the variable and one by the stored key. The refused insert did not
    // replace that key.
    EXPECT_EQ(a.RefCount(), 2u);
    m.Insert(fStringA(), 3);
    EXPECT_EQ(*m.Find(fStringA("")), 3);
    m.Clear();
    EXPECT_EQ(a.RefCount(), 1u);

    fHashMap<const char*, int, fHashTraitsNoCase> names;
    names.Insert("Listener", 1);
    EXPECT_EQ(*names.Find("LISTENER"), 1);
}

TEST(fHashMap, SymbolKeysHashTheirIdAsAnIntegerAndCompareByName)
{
    // The global table has to exist before the first handle is made. The inner scope destroys the
    // handles and the map before the table is released.
    SymbolTable::CreateGlobal();
    {
        const SymbolHandle alpha("Alpha"), beta("Beta");
        ASSERT_FALSE(alpha.IsNull());
        EXPECT_EQ(fHashTraits<SymbolHandle>::Hash(alpha), fHashInt32(alpha.Id()));
        fHashMap<SymbolHandle, int> m;
        m.Insert(alpha, 1);
        m.Insert(beta, 2);
        EXPECT_FALSE(m.Insert(SymbolHandle("Alpha"), 3).inserted);
        EXPECT_EQ(*m.Find(SymbolHandle("Beta")), 2);
        EXPECT_EQ(m.Find(SymbolHandle()), nullptr);
    }
    SymbolTable::ReleaseGlobal();
}

TEST(fHashMap, IterationVisitsEveryElementOnceBucketByBucket)
{
    fHashMap<uint64_t, uint64_t> m;
    // Multiplying by an odd constant modulo 2^64 maps different k to different keys, so 500
    // elements are expected.
    for (uint64_t k = 0; k < 500; ++k)
        m.Insert(k * 0x9E3779B97F4A7C15ull, k);
    std::unordered_set<uint64_t> seen;
    uint64_t lastBucket = 0;
    for (auto& node : m)
    {
        EXPECT_TRUE(seen.insert(node.value).second);
        // Works out the bucket of each visited node; the number may repeat but not fall, so one
        // chain is finished before the next begins.
        uint64_t bucket = fHashInt64(node.key) % m.BucketCount();
        EXPECT_GE(bucket, lastBucket);
        lastBucket = bucket;
    }
    EXPECT_EQ(seen.size(), 500u);
}

TEST(fHashMap, RandomOperationsMatchUnorderedMap)
{
    std::mt19937_64 rng(42);
    Counting::Reset();
    {
        fHashMap<uint64_t, Counting> m;
        fHashSet<uint32_t> set;
        std::unordered_map<uint64_t, int64_t> model;
        std::unordered_set<uint32_t> setModel;
        for (int step = 0; step < 30000; ++step)
        {
            // Only 700 different keys over 30000 steps, so inserts often meet a present key and
            // erases often find one to remove.
            uint64_t k = rng() % 700;
            int op = int(rng() % 5);
            if (op == 0)
            {
                auto r = m.Insert(k, Counting(int64_t(step)));
                // Both sides leave an existing value alone, so the map and the model stay equal
                // after a refused insert too.
                EXPECT_EQ(r.inserted, model.emplace(k, step).second);
            }
            else if (op == 1)
            {
                // A missing key is first created with value 0 on both sides, so it ends up as 1.
                m[k].value += 1;
                model[k] += 1;
            }
            else if (op == 2)
                ASSERT_EQ(m.Erase(k), model.erase(k));
            else if (op == 3)
            {
                Counting* v = m.Find(k);
                auto it = model.find(k);
                ASSERT_EQ(v != nullptr, it != model.end());
                if (v)
                {
                    ASSERT_EQ(v->value, it->second);
                }
            }
            else if (rng() % 500 == 0)
            {
                m.Clear();
                model.clear();
            }
            uint32_t sk = uint32_t(rng() % 300);
            if (rng() & 1)
            {
                ASSERT_EQ(set.Insert(sk), setModel.insert(sk).second);
            }
            else
                ASSERT_EQ(set.Erase(sk), setModel.erase(sk));
            ASSERT_EQ(m.Size(), model.size());
            ASSERT_EQ(set.Size(), setModel.size());
            // Strictly less: a size equal to the bucket count would mean that a growth step was
            // missed.
            ASSERT_LT(m.Size(), m.BucketCount());
            // A full walk is costly, so it runs once in 97 steps; together with the size it shows
            // that no element is visited twice or left out.
            if (step % 97 == 0)
            {
                uint64_t visited = 0;
                for (auto& node : m)
                {
                    ASSERT_EQ(node.value.value, model.at(node.key));
                    ++visited;
                }
                ASSERT_EQ(visited, model.size());
            }
            // One live instance per element also proves that the temporary of a refused insert and
            // the values of erased nodes are destroyed.
            ASSERT_EQ(Counting::S().Live(), int64_t(model.size()));
        }
        fHashSet<uint32_t> copy(set);
        EXPECT_EQ(copy.Size(), setModel.size());
        for (uint32_t k : setModel)
            EXPECT_TRUE(copy.Contains(k));
    }
    EXPECT_EQ(Counting::S().Live(), 0);
}

// Small nodes come from the shared pool of their size: an erased node is the next one handed
// out, to this map or another; nodes beyond the pooled size come from the heap.
TEST(fHashMap, SmallNodesComeFromTheSharedPoolOfTheirSize)
{
    using Node = fHashMap<uint64_t, uint64_t>::Node;
    // Fails the build if this node type outgrows the pool, since the address check below would
    // then no longer test it.
    static_assert(fHashDetail::NodeBlockBytes<Node>() <= fHashDetail::kPooledNodeBytes);
    fHashMap<uint64_t, uint64_t> a, b;
    Node* first = a.Insert(1, 10).node;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
    EXPECT_EQ(a.Erase(1), 1u);
    // Relies on the pool handing out the last returned node first, and on nothing else taking a
    // node of this size in between.
    EXPECT_EQ(b.Insert(2, 20).node, first);

    struct Big
    {
        // Twelve words make 96 bytes of value alone, which pushes the node past the pooled size.
        uint64_t words[12];
    };
    fHashMap<uint64_t, Big> big;
    auto* node = big.Insert(5, Big{{7}}).node;
    ASSERT_NE(node, nullptr);
    EXPECT_GE(MemGetSize(node), sizeof(*node));  // a heap block
    EXPECT_EQ(big.Erase(5), 1u);
}

// Maps on different threads take nodes from and give them back to one pool at once; each map
// keeps exactly its own elements.
TEST(fHashMap, MapsOnDifferentThreadsShareTheNodePool)
{
    constexpr int kThreads = 4;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kThreads; ++w)
        threads.emplace_back([&, w] {
            // A different seed for each thread makes the maps take and return nodes in different
            // patterns.
            std::mt19937_64 rng(uint64_t(w) * 977 + 1);
            fHashMap<uint64_t, uint64_t> m;
            std::unordered_map<uint64_t, uint64_t> model;
            for (int step = 0; step < 20000; ++step)
            {
                const uint64_t k = rng() % 500;
                if (rng() % 3)
                {
                    // The thread number fills the upper 32 bits and the step the lower, so thread
                    // 2 at step 5 writes 0x200000005. A node handed to two maps at once would show
                    // another thread's number.
                    m[k] = uint64_t(w) << 32 | uint64_t(step);
                    model[k] = uint64_t(w) << 32 | uint64_t(step);
                }
                else if (m.Erase(k) != model.erase(k))
                    ++failures;
            }
            // Threads only add to the atomic counter; the main thread checks it after joining
            // them.
            if (m.Size() != model.size())
                ++failures;
            for (const auto& [k, v] : model)
                if (!m.Find(k) || *m.Find(k) != v)
                    ++failures;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

// Lookups of integer and pointer keys read an empty bucket's word and the word after it as if they
// were a node. Keys equal to those words (bucket addresses, node addresses, the zero past the
// last bucket) must still be found only when present.
TEST(fHashMap, KeysEqualToBucketWordsAreFoundOnlyWhenPresent)
{
    std::mt19937_64 rng(11);
    fHashMap<uint64_t, int> ints;
    fHashSet<void*> ptrs;
    std::unordered_set<uint64_t> intModel;
    std::unordered_set<void*> ptrModel;
    int wrong = 0;
    for (int step = 0; step < 400; ++step)
    {
        // About one key in four is 0, so the word past the last bucket is also tried as a key that
        // is present.
        const uint64_t k = rng() % 4 == 0 ? 0 : rng();
        ints.Insert(k, 1);
        intModel.insert(k);
        void* p = reinterpret_cast<void*>(uintptr_t(rng()));
        ptrs.Insert(p);
        ptrModel.insert(p);
        // Runs one past the last bucket on purpose, to read the word that a lookup in the last
        // bucket may read.
        for (uint64_t i = 0; i <= ints.BucketCount(); ++i)
        {
            const uint64_t word = reinterpret_cast<uint64_t>(ints.Buckets()[i]);
            const uint64_t address = reinterpret_cast<uint64_t>(&ints.Buckets()[i]);
            // Compares the lookup with the model instead of expecting a miss, because such a key
            // may really have been inserted.
            for (uint64_t key : {word, address, uint64_t(0)})
                wrong += ints.Contains(key) != (intModel.count(key) != 0);
        }
        for (auto* n = ptrs.Begin(); n; n = ptrs.Next(n))
        {
            // The link is either the next node or the bucket that ends the chain, so both kinds of
            // address are tried as keys.
            void* next = n->link;
            void* self = const_cast<void*>(static_cast<const void*>(n));
            for (void* key : {next, self, static_cast<void*>(nullptr)})
                wrong += ptrs.Contains(key) != (ptrModel.count(key) != 0);
        }
    }
    EXPECT_EQ(wrong, 0);
}
