// Engine containers, strings and the symbol table against their std:: peers on the same work, one
// paired-ratio line per pair (peer time / our time; above 1 = ours faster).
#include "common/PairedRatio.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/containers/fSort.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/memory/fSmallBlock.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
// Fixed-seed keys, words and names drive the engine type and its std:: peer through the same
// steps, and Bench::Pair gets one lambda per side that returns the measured time. Work placed
// inside the inner Bench::Time or gang.Run call counts; filling maps or restoring input before it
// does not. Results are summed and passed to DoNotOptimize where a loop has no other visible
// effect, so the compiler cannot drop it. Separate checks compare the results of both sides, for
// most pairs before any timing.
constexpr size_t kN = 200000;

// The generator is seeded explicitly, so a given n and seed give the same keys on every run and
// both sides see identical input. Duplicates are not filtered out; the maps store each key as its
// own value, so a repeated key would not change any looked-up result.
std::vector<uint64_t> Keys(size_t n, uint32_t seed)
{
    std::mt19937_64 rng(seed);
    std::vector<uint64_t> k(n);
    for (auto& x : k)
        x = rng();
    return k;
}

// ---- maps, sort, arrays (kept at or above their peers) ----

KESTRO_BENCH_GROUP(HashMaps)
{
    // Two different seeds give two unrelated 64-bit sequences, which is what makes the second set
    // act as misses; an accidental overlap is possible in principle but vanishingly unlikely with
    // 200,000 keys in each.
    const auto keys = Keys(kN, 1), misses = Keys(kN, 2);
    // Each phase runs on a map filled outside its timing (except insert, which starts empty).
    fHashMap<uint64_t, uint64_t> ours;
    std::unordered_map<uint64_t, uint64_t> peer;
    for (auto k : keys)
    {
        ours.Insert(k, k);
        peer.emplace(k, k);
    }
    // The sums wrap modulo 2^64 in the same way on both sides, so they can still be compared for
    // equality. Find is dereferenced without a null test here and in the timed loop, which relies
    // on every key having been inserted above.
    uint64_t hitOurs = 0, hitPeer = 0;
    for (auto k : keys)
    {
        hitOurs += *ours.Find(k);
        hitPeer += peer.find(k)->second;
    }
    Bench::Check(hitOurs == hitPeer && ours.Size() == peer.size(), "hash maps hold different entries");
    Bench::Pair(
        "fHashMap insert vs std::unordered_map", 1.0,
        [&] {
            // The map is declared outside the timed lambda, so its construction and destruction
            // are left out and only the insertions, with the growth they cause, are measured. A
            // new map per call keeps each run starting from empty.
            fHashMap<uint64_t, uint64_t> m;
            return Bench::Time([&] {
                for (auto k : keys)
                    m.Insert(k, k);
            });
        },
        [&] {
            std::unordered_map<uint64_t, uint64_t> m;
            return Bench::Time([&] {
                for (auto k : keys)
                    m.emplace(k, k);
            });
        });
    Bench::Pair(
        "fHashMap hit vs std::unordered_map", 1.0,
        [&] {
            uint64_t x = 0;
            const double t = Bench::Time([&] {
                for (auto k : keys)
                    x += *ours.Find(k);
            });
            benchmark::DoNotOptimize(x);
            return t;
        },
        [&] {
            uint64_t x = 0;
            const double t = Bench::Time([&] {
                for (auto k : keys)
                    x += peer.find(k)->second;
            });
            benchmark::DoNotOptimize(x);
            return t;
        });
    Bench::Pair(
        "fHashMap miss vs std::unordered_map", 1.0,
        [&] {
            uint64_t x = 0;
            const double t = Bench::Time([&] {
                // Contains yields a bool that is added as 0 or 1, matching the 0 or 1 that count
                // returns for the peer.
                for (auto k : misses)
                    x += ours.Contains(k);
            });
            benchmark::DoNotOptimize(x);
            return t;
        },
        [&] {
            uint64_t x = 0;
            const double t = Bench::Time([&] {
                for (auto k : misses)
                    x += peer.count(k);
            });
            benchmark::DoNotOptimize(x);
            return t;
        });
    Bench::Pair(
        "fHashMap erase vs std::unordered_map", 1.0,
        [&] {
            // Erasing empties the map, so each call needs a freshly filled one; the filling stays
            // outside the timing.
            fHashMap<uint64_t, uint64_t> m;
            for (auto k : keys)
                m.Insert(k, k);
            return Bench::Time([&] {
                for (auto k : keys)
                    m.Erase(k);
            });
        },
        [&] {
            std::unordered_map<uint64_t, uint64_t> m;
            for (auto k : keys)
                m.emplace(k, k);
            return Bench::Time([&] {
                for (auto k : keys)
                    m.erase(k);
            });
        });
}

KESTRO_BENCH_GROUP(TreeSortArray)
{
    const auto keys = Keys(kN, 3);
    Bench::Pair(
        "fTreeMap add/find/erase vs std::map", 1.0,
        [&] {
            uint64_t sum = 0;
            const double t = Bench::Time([&] {
                // Unlike the hash map pairs, the tree is built and destroyed inside the timing.
                // Node creation and the final teardown are therefore part of the measured cost on
                // both sides.
                fTreeMap<uint64_t, uint64_t> m;
                for (auto k : keys)
                    m.FindOrAdd(k) = k;
                for (auto k : keys)
                    sum += *m.FindValue(k);
                // Only the even positions are erased, 100,000 of the 200,000 keys, so the tree is
                // still half full when its destructor runs.
                for (size_t i = 0; i < keys.size(); i += 2)
                    m.EraseKey(keys[i]);
            });
            benchmark::DoNotOptimize(sum);
            return t;
        },
        [&] {
            uint64_t sum = 0;
            const double t = Bench::Time([&] {
                std::map<uint64_t, uint64_t> m;
                for (auto k : keys)
                    m[k] = k;
                for (auto k : keys)
                    sum += m.find(k)->second;
                for (size_t i = 0; i < keys.size(); i += 2)
                    m.erase(keys[i]);
            });
            benchmark::DoNotOptimize(sum);
            return t;
        });

    std::mt19937 rng(4);
    std::vector<uint32_t> base(1000000);
    for (auto& x : base)
        x = rng();
    {
        // Both sorts work on copies because base must stay unsorted: it is the input that every
        // timed call starts from.
        auto a = base, b = base;
        fSort::QuickSort(a.data(), a.data() + a.size());
        std::sort(b.begin(), b.end());
        Bench::Check(a == b, "fSort and std::sort disagree");
    }
    // One buffer serves both sides, so after the first call the assignment can reuse the capacity
    // already there.
    std::vector<uint32_t> work;
    Bench::Pair(
        "fSort vs std::sort (1M random u32)", 1.0,
        [&] {
            // The previous call left work sorted, so the random order is restored before each
            // timing. Without this, later calls would measure sorting of already sorted data.
            work = base;
            return Bench::Time([&] { fSort::QuickSort(work.data(), work.data() + work.size()); });
        },
        [&] {
            work = base;
            return Bench::Time([&] { std::sort(work.begin(), work.end()); });
        });

    Bench::Pair(
        "fArray push/sum vs std::vector", 1.0,
        [&] {
            uint64_t sum = 0;
            const double t = Bench::Time([&] {
                // Nothing is reserved beforehand, so the 4 * 200,000 = 800,000 pushes include
                // every growth step. The four read passes that follow then add 3,200,000 elements,
                // giving iteration weight beside the pushes.
                fArray<uint64_t> a;
                for (uint64_t i = 0; i < 4 * kN; ++i)
                    a.PushBack(i);
                for (int r = 0; r < 4; ++r)
                    for (uint64_t v : a)
                        sum += v;
            });
            benchmark::DoNotOptimize(sum);
            return t;
        },
        [&] {
            uint64_t sum = 0;
            const double t = Bench::Time([&] {
                std::vector<uint64_t> a;
                for (uint64_t i = 0; i < 4 * kN; ++i)
                    a.push_back(i);
                for (int r = 0; r < 4; ++r)
                    for (uint64_t v : a)
                        sum += v;
            });
            benchmark::DoNotOptimize(sum);
            return t;
        });
}

// ---- strings ----
// Words of the lengths engine names have; every short text fits std::string's inline buffer,
// which fStringA's one-pointer shared block cannot have.
const char* const kWords[] = {"park", "guest_path_", "coaster", "x", "entrance_gate_north"};
// Used as the modulus when cycling through kWords, so it has to equal the number of entries there;
// a larger value would read past the end of the array.
constexpr int kWordCount = 5;
// The slot count of the string tables and the strings per timed pass. The append pair uses a
// quarter of it: 5,000 strings of 40 words make 200,000 appends.
constexpr int kStrings = 20000;

KESTRO_BENCH_GROUP(Strings)
{
    SmallBlockInitDefault();
    // A running engine always holds blocks of every small class (names, messages, nodes), so a
    // class pool is made once and stays. Holding one block per class keeps these pairs in that
    // state; without it every string that frees the last block of its class would also destroy
    // and rebuild the class pool, which no engine frame does.
    const uint32_t kClassSizes[] = {24, 32, 40, 48, 56, 64};
    void* classHolds[6];
    // The holds are taken before any string is made and given back after the last pair, so they
    // span all the timings below.
    for (int c = 0; c < 6; ++c)
        classHolds[c] = SmallBlockAlloc(kClassSizes[c] - 1);
    // Measured once here, so that no strlen call falls inside the append timings.
    size_t wordLength[kWordCount];
    for (int i = 0; i < kWordCount; ++i)
        wordLength[i] = std::strlen(kWords[i]);

    // Append: strings of 40 words built word by word (the lengths are known on both sides).
    {
        // The five words have 4 + 11 + 7 + 1 + 19 = 42 characters, so 40 words, eight rounds of
        // five, make a text of 336. Both results are compared once before timing.
        fStringA a;
        std::string b;
        for (int i = 0; i < 40; ++i)
        {
            a.AppendChars(kWords[i % kWordCount], wordLength[i % kWordCount]);
            b.append(kWords[i % kWordCount], wordLength[i % kWordCount]);
        }
        Bench::Check(b == a.CStr(), "appended strings differ");
    }
    // The target is a ratio of peer time to our time, so 0.8 corresponds to our side taking 1.25
    // times as long as the peer.
    Bench::Pair(
        "fStringA append vs std::string", 0.8,
        [&] {
            uint64_t sum = 0;
            const double t = Bench::Time([&] {
                for (int s = 0; s < kStrings / 4; ++s)
                {
                    // A new string per round makes every append sequence grow from empty, and its
                    // destruction at the end of the round is timed as well.
                    fStringA a;
                    for (int i = 0; i < 40; ++i)
                        a.AppendChars(kWords[i % kWordCount], wordLength[i % kWordCount]);
                    sum += a.Length();
                }
            });
            benchmark::DoNotOptimize(sum);
            return t;
        },
        [&] {
            uint64_t sum = 0;
            const double t = Bench::Time([&] {
                for (int s = 0; s < kStrings / 4; ++s)
                {
                    std::string a;
                    for (int i = 0; i < 40; ++i)
                        a.append(kWords[i % kWordCount], wordLength[i % kWordCount]);
                    sum += a.size();
                }
            });
            benchmark::DoNotOptimize(sum);
            return t;
        });

    // Build and copy: a short string made from a C string, copied into a table slot, both dropped.
    std::vector<fStringA> oursTable(kStrings);
    // The two tables are allocated once and shared by the pairs below. Each timed pass drops the
    // contents of every slot before it returns, so the next pass does not pay for leftovers of the
    // one before.
    std::vector<std::string> peerTable(kStrings);
    Bench::Pair(
        "fStringA build and copy of short strings vs std::string", 0.8,
        [&] {
            return Bench::Time([&] {
                for (int i = 0; i < kStrings; ++i)
                {
                    fStringA s(kWords[i % kWordCount]);
                    oursTable[i] = s;
                }
                for (fStringA& s : oursTable)
                    s.Release();
            });
        },
        [&] {
            return Bench::Time([&] {
                for (int i = 0; i < kStrings; ++i)
                {
                    std::string s(kWords[i % kWordCount]);
                    peerTable[i] = s;
                }
                // Swapping with a temporary hands the old buffer to that temporary, which frees it
                // at once. A plain clear() would keep the capacity, and the next pass would then
                // skip its allocations.
                for (std::string& s : peerTable)
                    std::string().swap(s);
            });
        });

    // Copy then change: a copy of a shared name gets one character changed (copy on write).
    const fStringA oursSource("entrance_gate_north");
    const std::string peerSource("entrance_gate_north");
    {
        fStringA a = oursSource;
        std::string b = peerSource;
        a.MutableText()[0] = 'E';
        b[0] = 'E';
        // Besides comparing the two copies, this confirms that the source still starts with 'e',
        // so the write went to a private copy and not through to the shared text.
        Bench::Check(b == a.CStr() && oursSource.CStr()[0] == 'e', "copy-then-change results differ");
    }
    Bench::Pair(
        "fStringA copy-then-change vs std::string", 0.8,
        [&] {
            return Bench::Time([&] {
                for (int i = 0; i < kStrings; ++i)
                {
                    oursTable[i] = oursSource;
                    // The mask keeps the index in 0 to 7, well inside the 19-character name; i =
                    // 9, for example, changes character 1.
                    oursTable[i].MutableText()[i & 7] = 'X';
                }
                for (fStringA& s : oursTable)
                    s.Release();
            });
        },
        [&] {
            return Bench::Time([&] {
                for (int i = 0; i < kStrings; ++i)
                {
                    peerTable[i] = peerSource;
                    peerTable[i][i & 7] = 'X';
                }
                for (std::string& s : peerTable)
                    std::string().swap(s);
            });
        });

    // Reference-counted copies: handing one shared text to many holders and dropping them.
    const fStringA oursShared("Scenery\\Props\\Bench_00042:mdl");
    const auto peerShared = std::make_shared<const std::string>("Scenery\\Props\\Bench_00042:mdl");
    // Holds pointers instead of strings, so assigning or resetting a slot changes only a reference
    // count and the text itself is never copied.
    std::vector<std::shared_ptr<const std::string>> peerHolders(kStrings);
    Bench::Pair(
        "fStringA reference-counted copies vs std::shared_ptr<const std::string>", 1.0,
        [&] {
            return Bench::Time([&] {
                for (int i = 0; i < kStrings; ++i)
                    oursTable[i] = oursShared;
                for (fStringA& s : oursTable)
                    s.Release();
            });
        },
        [&] {
            return Bench::Time([&] {
                for (int i = 0; i < kStrings; ++i)
                    peerHolders[i] = peerShared;
                for (auto& s : peerHolders)
                    s.reset();
            });
        });
    // The size passed to free is the one used for the allocation, and the null test skips any
    // class whose allocation gave nothing.
    for (int c = 0; c < 6; ++c)
        if (classHolds[c])
            SmallBlockFree(classHolds[c], kClassSizes[c] - 1);
}

// ---- symbols ----
// 8 threads (started before the timing) intern a name, look it up and release it, against a
// mutex-guarded std::unordered_map of counts doing the same three steps.
KESTRO_BENCH_GROUP(Symbols)
{
    constexpr int kThreads = 8;
    constexpr int kOps = 50000;
    std::vector<std::string> names;
    for (int i = 0; i < 4000; ++i)
        names.push_back("Resource/Name_" + std::to_string(i));
    // The gang is created once and reused by both sides, so thread start-up is in neither timing.
    Bench::ThreadGang gang(kThreads);
    SymbolTable table(1 << 20, 1024, false);
    std::mutex mutex;
    std::unordered_map<std::string, int> map;
    // Running totals over all calls of each side. They can match at the end only if both sides ran
    // equally often and found equally many names.
    std::atomic<uint64_t> oursFound{0}, peerFound{0};
    Bench::Pair(
        "SymbolTable intern/find/release from 8 threads vs mutex-guarded std::unordered_map", 1.0,
        [&] {
            return gang.Run([&](int w) {
                uint64_t found = 0;
                for (int i = 0; i < kOps; ++i)
                {
                    // The step of 7 shares no factor with 4,000, so a thread passes through all
                    // the names before repeating one, and the offset of 131 per thread starts them
                    // at different places: thread 2 begins at name 262. Different threads still
                    // reach the same names, so entries are shared.
                    const std::string& n = names[(i * 7 + w * 131) % names.size()];
                    uint16_t h = table.Intern(n.c_str(), table.Hash(n.c_str()), false);
                    // The lookup runs while this thread still holds the reference from Intern, so
                    // a result of 0 would count as a miss.
                    found += table.Find(n.c_str(), table.Hash(n.c_str())) != 0;
                    table.Release(&h);
                }
                // Each thread counts locally and adds to the shared atomic once, which keeps
                // contention on that counter out of the loop.
                oursFound += found;
            });
        },
        [&] {
            return gang.Run([&](int w) {
                uint64_t found = 0;
                for (int i = 0; i < kOps; ++i)
                {
                    const std::string& n = names[(i * 7 + w * 131) % names.size()];
                    {
                        // The lock is taken anew for each of the three steps, as they are three
                        // separate calls on the engine side. The name cannot vanish in between,
                        // because this thread's own increment keeps its count at 1 or more.
                        std::lock_guard<std::mutex> hold(mutex);
                        ++map[n];
                    }
                    {
                        std::lock_guard<std::mutex> hold(mutex);
                        found += map.find(n) != map.end();
                    }
                    // This lock lasts to the end of the loop body, so the decrement and the erase
                    // at zero are one step; otherwise another thread could raise the count in
                    // between and lose its entry.
                    std::lock_guard<std::mutex> hold(mutex);
                    auto it = map.find(n);
                    if (--it->second == 0)
                        map.erase(it);
                }
                peerFound += found;
            });
        });
    // An empty map shows that every increment was matched by a decrement.
    Bench::Check(oursFound == peerFound && map.empty(), "symbol lookups differ");
}
} // namespace
