// Engine containers against their std:: peers on the same work. Each pair runs in one process;
// the "ratio" counter of an engine benchmark is peer time / engine time (above 1 = faster).
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/containers/fSort.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace
{
std::vector<uint64_t> Keys(size_t n, uint32_t seed)
{
    std::mt19937_64 rng(seed);
    std::vector<uint64_t> k(n);
    for (auto& x : k)
        x = rng();
    return k;
}

template <typename F>
double Seconds(F&& f, int reps = 5)
{
    double best = 1e30;
    for (int r = 0; r < reps; ++r)
    {
        auto t0 = std::chrono::steady_clock::now();
        f();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, s);
    }
    return best;
}

constexpr size_t kN = 200000;

// Insert all, hit all, miss all, erase all: one full cycle per map kind.
template <typename Insert, typename Hit, typename Miss, typename Erase>
void MapCycle(const std::vector<uint64_t>& keys, const std::vector<uint64_t>& misses, Insert ins, Hit hit, Miss miss,
              Erase erase, double* t)
{
    // Best of the rounds per phase: on a loaded machine a sum keeps every interruption.
    uint64_t sum = 0;
    t[0] = std::min(t[0], Seconds([&] { ins(); }, 1));
    t[1] = std::min(t[1], Seconds([&] { sum += hit(); }, 1));
    t[2] = std::min(t[2], Seconds([&] { sum += miss(); }, 1));
    t[3] = std::min(t[3], Seconds([&] { erase(); }, 1));
    benchmark::DoNotOptimize(sum);
}

void BM_HashMap64_vs_unordered_map(benchmark::State& state)
{
    auto keys = Keys(kN, 1);
    auto misses = Keys(kN, 2);
    double f[4] = {1e30, 1e30, 1e30, 1e30}, s[4] = {1e30, 1e30, 1e30, 1e30};
    // The two maps alternate which runs first, so neither always pays for fresh pages.
    auto engine = [&](double* t) {
        fHashMap<uint64_t, uint64_t> m;
        MapCycle(
            keys, misses, [&] { for (auto k : keys) m.Insert(k, k); },
            [&] { uint64_t x = 0; for (auto k : keys) x += *m.Find(k); return x; },
            [&] { uint64_t x = 0; for (auto k : misses) x += m.Contains(k); return x; },
            [&] { for (auto k : keys) m.Erase(k); }, t);
    };
    auto peer = [&](double* t) {
        std::unordered_map<uint64_t, uint64_t> m;
        MapCycle(
            keys, misses, [&] { for (auto k : keys) m.emplace(k, k); },
            [&] { uint64_t x = 0; for (auto k : keys) x += m.find(k)->second; return x; },
            [&] { uint64_t x = 0; for (auto k : misses) x += m.count(k); return x; },
            [&] { for (auto k : keys) m.erase(k); }, t);
    };
    double warm[4] = {1e30, 1e30, 1e30, 1e30};
    engine(warm);
    peer(warm);
    int round = 0;
    for (auto _ : state)
    {
        if (round++ & 1)
        {
            peer(s);
            engine(f);
        }
        else
        {
            engine(f);
            peer(s);
        }
    }
    state.counters["insert_ratio"] = s[0] / f[0];
    state.counters["hit_ratio"] = s[1] / f[1];
    state.counters["miss_ratio"] = s[2] / f[2];
    state.counters["erase_ratio"] = s[3] / f[3];
}
BENCHMARK(BM_HashMap64_vs_unordered_map)->Iterations(9)->Unit(benchmark::kMillisecond);

void BM_TreeMap_vs_map(benchmark::State& state)
{
    auto keys = Keys(kN, 3);
    double f = 0, s = 0;
    uint64_t sum = 0;
    for (auto _ : state)
    {
        f += Seconds([&] {
            fTreeMap<uint64_t, uint64_t> m;
            for (auto k : keys)
                m.FindOrAdd(k) = k;
            for (auto k : keys)
                sum += *m.FindValue(k);
            for (size_t i = 0; i < keys.size(); i += 2)
                m.EraseKey(keys[i]);
        }, 1);
        s += Seconds([&] {
            std::map<uint64_t, uint64_t> m;
            for (auto k : keys)
                m[k] = k;
            for (auto k : keys)
                sum += m.find(k)->second;
            for (size_t i = 0; i < keys.size(); i += 2)
                m.erase(keys[i]);
        }, 1);
    }
    benchmark::DoNotOptimize(sum);
    state.counters["ratio"] = s / f;
}
BENCHMARK(BM_TreeMap_vs_map)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_Sort_vs_std_sort(benchmark::State& state)
{
    std::mt19937 rng(4);
    std::vector<uint32_t> base(1000000);
    for (auto& x : base)
        x = rng();
    double f = 0, s = 0;
    for (auto _ : state)
    {
        auto a = base;
        f += Seconds([&] { fSort::QuickSort(a.data(), a.data() + a.size()); }, 1);
        auto b = base;
        s += Seconds([&] { std::sort(b.begin(), b.end()); }, 1);
        if (a != b)
            state.SkipWithError("sort mismatch");
    }
    state.counters["ratio"] = s / f;
}
BENCHMARK(BM_Sort_vs_std_sort)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_Array_vs_vector(benchmark::State& state)
{
    double f = 0, s = 0;
    uint64_t sum = 0;
    for (auto _ : state)
    {
        f += Seconds([&] {
            fArray<uint64_t> a;
            for (uint64_t i = 0; i < 4 * kN; ++i)
                a.PushBack(i);
            for (int r = 0; r < 4; ++r)
                for (uint64_t v : a)
                    sum += v;
        }, 1);
        s += Seconds([&] {
            std::vector<uint64_t> a;
            for (uint64_t i = 0; i < 4 * kN; ++i)
                a.push_back(i);
            for (int r = 0; r < 4; ++r)
                for (uint64_t v : a)
                    sum += v;
        }, 1);
    }
    benchmark::DoNotOptimize(sum);
    state.counters["ratio"] = s / f;
}
BENCHMARK(BM_Array_vs_vector)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_String_vs_std_string(benchmark::State& state)
{
    const char* words[] = {"park", "guest_path_", "coaster", "x", "entrance_gate_north"};
    double f = 0, s = 0;
    uint64_t sum = 0;
    for (auto _ : state)
    {
        f += Seconds([&] {
            std::vector<fStringA> copies;
            copies.reserve(1000);
            for (int r = 0; r < 200; ++r)
            {
                fStringA a;
                for (int i = 0; i < 200; ++i)
                    a.AppendCString(words[i % 5]);
                for (int i = 0; i < 1000; ++i)
                    copies.push_back(a);
                sum += copies.back().Length();
                copies.clear();
            }
        }, 1);
        s += Seconds([&] {
            std::vector<std::string> copies;
            copies.reserve(1000);
            for (int r = 0; r < 200; ++r)
            {
                std::string a;
                for (int i = 0; i < 200; ++i)
                    a += words[i % 5];
                for (int i = 0; i < 1000; ++i)
                    copies.push_back(a);
                sum += copies.back().size();
                copies.clear();
            }
        }, 1);
    }
    benchmark::DoNotOptimize(sum);
    state.counters["ratio"] = s / f;
}
BENCHMARK(BM_String_vs_std_string)->Iterations(5)->Unit(benchmark::kMillisecond);

// 8 threads intern and release names (and look up held ones) against a mutex-guarded map.
void BM_SymbolIntern8Threads_vs_mutex_map(benchmark::State& state)
{
    constexpr int kThreads = 8;
    constexpr int kOps = 100000;
    std::vector<std::string> names;
    for (int i = 0; i < 4000; ++i)
        names.push_back("Resource/Name_" + std::to_string(i));
    double f = 0, s = 0;
    for (auto _ : state)
    {
        SymbolTable table(1 << 20, 1024, false);
        f += Seconds([&] {
            std::vector<std::thread> ts;
            for (int w = 0; w < kThreads; ++w)
                ts.emplace_back([&, w] {
                    for (int i = 0; i < kOps; ++i)
                    {
                        const std::string& n = names[(i * 7 + w * 131) % names.size()];
                        uint16_t h = table.Intern(n.c_str(), table.Hash(n.c_str()), false);
                        benchmark::DoNotOptimize(table.Find(n.c_str(), table.Hash(n.c_str())));
                        table.Release(&h);
                    }
                });
            for (auto& t : ts)
                t.join();
        }, 1);
        std::mutex mutex;
        std::unordered_map<std::string, int> map;
        s += Seconds([&] {
            std::vector<std::thread> ts;
            for (int w = 0; w < kThreads; ++w)
                ts.emplace_back([&, w] {
                    for (int i = 0; i < kOps; ++i)
                    {
                        const std::string& n = names[(i * 7 + w * 131) % names.size()];
                        {
                            std::lock_guard<std::mutex> hold(mutex);
                            ++map[n];
                        }
                        {
                            std::lock_guard<std::mutex> hold(mutex);
                            benchmark::DoNotOptimize(map.find(n));
                        }
                        std::lock_guard<std::mutex> hold(mutex);
                        auto it = map.find(n);
                        if (--it->second == 0)
                            map.erase(it);
                    }
                });
            for (auto& t : ts)
                t.join();
        }, 1);
    }
    state.counters["ratio"] = s / f;
}
BENCHMARK(BM_SymbolIntern8Threads_vs_mutex_map)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
