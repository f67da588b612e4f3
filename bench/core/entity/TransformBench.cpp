// World transform composition for 100,000 entities in hierarchies four deep, against a plain loop
// over std::vector parent indices and 4x4 matrices composed on demand the same way. Ratio = peer
// time / our time (above 1 = faster).
#include "kestro/src/core/entity/TransformManager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr uint32_t kChains = 25000;
constexpr uint32_t kDepth = 4;

struct Mat
{
    float m[4][4];
};

Mat Mul(const Mat& a, const Mat& b)
{
    Mat r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

Mat FromTransform(const fTransformQ& t)
{
    const float x = t.orientation.f[0], y = t.orientation.f[1], z = t.orientation.f[2], w = t.orientation.f[3];
    Mat r = {{{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w), t.position.f[0]},
              {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w), t.position.f[1]},
              {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y), t.position.f[2]},
              {0, 0, 0, 1}}};
    return r;
}

void BM_TransformWorldComposition_vs_VectorMatrixLoop(benchmark::State& state)
{
    TransformManager tm;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<int32_t> parent;
    std::vector<Mat> local;
    std::vector<uint32_t> slots;
    EntityID next = 1;
    for (uint32_t c = 0; c < kChains; ++c)
        for (uint32_t d = 0; d < kDepth; ++d)
        {
            TransformSpec spec;
            spec.parent = d == 0 ? 0 : next - 1;
            const float ax = u(rng), ay = u(rng), az = u(rng) + 2.0f, angle = u(rng);
            const float len = std::sqrt(ax * ax + ay * ay + az * az), s = std::sin(angle * 0.5f) / len;
            spec.orientation = fQuaternion(ax * s, ay * s, az * s, std::cos(angle * 0.5f));
            spec.position = fVector3(u(rng) * 10, u(rng) * 10, u(rng) * 10, 0.0f);
            tm.AddComponentToEntity(next, spec, nullptr);
            slots.push_back(tm.FindSlot(next));
            parent.push_back(d == 0 ? -1 : int32_t(local.size()) - 1);
            local.push_back(FromTransform(*tm.GetLocalTransform(next)));
            ++next;
        }
    const size_t n = slots.size();
    std::vector<fTransformQ> ours(n);
    std::vector<Mat> peer(n);
    // Best round of each: the machine may be shared, and the best round is the least disturbed.
    double oursTime = 1e30, peerTime = 1e30;
    for (auto _ : state)
    {
        auto t0 = Clock::now();
        tm.GetWorldTransformsByIndex(slots.data(), n, ours.data());
        auto t1 = Clock::now();
        for (size_t i = 0; i < n; ++i)
        {
            Mat m = local[i];
            for (int32_t a = parent[i]; a >= 0; a = parent[a])
                m = Mul(local[a], m);
            peer[i] = m;
        }
        auto t2 = Clock::now();
        oursTime = std::fmin(oursTime, std::chrono::duration<double>(t1 - t0).count());
        peerTime = std::fmin(peerTime, std::chrono::duration<double>(t2 - t1).count());
        benchmark::DoNotOptimize(ours.data());
        benchmark::DoNotOptimize(peer.data());
    }
    // Both compose the same hierarchy: positions agree.
    double worst = 0;
    for (size_t i = 0; i < n; i += 997)
        worst = std::fmax(worst, std::fabs(double(ours[i].position.f[0]) - peer[i].m[0][3]));
    if (worst > 1e-2)
        state.SkipWithError("compositions differ");
    state.counters["ratio"] = peerTime / oursTime;
}
BENCHMARK(BM_TransformWorldComposition_vs_VectorMatrixLoop)->Iterations(40)->Unit(benchmark::kMillisecond);
} // namespace
