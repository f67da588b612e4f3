// Paired timing for a fair comparison: each round runs both sides on the same prepared work, the
// side that goes first alternating; the figure is the median of the per-round ratios (peer / ours,
// above 1 = ours faster) with their min and max.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

template <typename Ours, typename Peer>
void RunPaired(benchmark::State& state, const char* peerName, Ours&& ours, Peer&& peer)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    bool oursFirst = true;
    for (auto _ : state)
    {
        double o = 0.0, p = 0.0;
        for (int side = 0; side < 2; ++side)
        {
            const bool runOurs = (side == 0) == oursFirst;
            const auto t0 = Clock::now();
            runOurs ? ours() : peer();
            const double t = std::chrono::duration<double>(Clock::now() - t0).count();
            (runOurs ? o : p) = t;
        }
        oursFirst = !oursFirst;
        ratios.push_back(p / o);
        state.SetIterationTime(o);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_max"] = ratios.back();
    state.SetLabel(peerName);
}
