// The pair runner of the script benchmarks: both sides alternate going first over nine rounds,
// and the figure is the median of per-round ratios (peer time / our time) with min and max.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace ScriptBench
{
struct PairResult
{
    double median, min, max;
};

using Clock = double (*)(const std::function<void()>& work);

inline PairResult Pair(Clock time, const std::function<void()>& ours, const std::function<void()>& peer)
{
    constexpr int kRounds = 9;
    std::vector<double> ratios;
    for (int r = 0; r < kRounds; ++r)
    {
        double o, p;
        if (r % 2 == 0)
        {
            o = time(ours);
            p = time(peer);
        }
        else
        {
            p = time(peer);
            o = time(ours);
        }
        ratios.push_back(p / o);
    }
    std::sort(ratios.begin(), ratios.end());
    return {ratios[ratios.size() / 2], ratios.front(), ratios.back()};
}

inline void Report(benchmark::State& state, const char* name, const PairResult& r)
{
    state.counters[std::string(name) + "_ratio"] = r.median;
    state.counters[std::string(name) + "_min"] = r.min;
    state.counters[std::string(name) + "_max"] = r.max;
}
} // namespace ScriptBench
