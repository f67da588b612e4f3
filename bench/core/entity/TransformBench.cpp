// World transform composition for 100,000 entities in hierarchies four deep, against a plain loop
// over the same quaternion and position data walking the same parent chains with the same
// formulas. One paired-ratio line (peer time / our time; the target is ours at most 1.3x the
// loop's time).
#include "common/PairedRatio.h"
#include "kestro/src/core/entity/TransformManager.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr uint32_t kChains = 25000;
constexpr uint32_t kDepth = 4;

struct Plain
{
    float q[4];
    float p[3];
};

// world = parent applied to child: q = qa * q; p = pa + rotate(qa, p).
inline void Compose(const Plain& a, float* q, float* p)
{
    const float ax = a.q[0], ay = a.q[1], az = a.q[2], aw = a.q[3];
    const float s = 2.0f * aw * aw - 1.0f;
    const float d = 2.0f * (ax * p[0] + ay * p[1] + az * p[2]);
    const float w2 = 2.0f * aw;
    const float cx = ay * p[2] - az * p[1], cy = az * p[0] - ax * p[2], cz = ax * p[1] - ay * p[0];
    const float px = a.p[0] + s * p[0] + d * ax + w2 * cx;
    const float py = a.p[1] + s * p[1] + d * ay + w2 * cy;
    const float pz = a.p[2] + s * p[2] + d * az + w2 * cz;
    p[0] = px;
    p[1] = py;
    p[2] = pz;
    const float bx = q[0], by = q[1], bz = q[2], bw = q[3];
    q[0] = aw * bx + ax * bw + ay * bz - az * by;
    q[1] = aw * by - ax * bz + ay * bw + az * bx;
    q[2] = aw * bz + ax * by - ay * bx + az * bw;
    q[3] = aw * bw - ax * bx - ay * by - az * bz;
}

KESTRO_BENCH_GROUP(WorldTransforms)
{
    TransformManager tm;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<int32_t> parent;
    std::vector<Plain> local;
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
            const fTransformQ* t = tm.GetLocalTransform(next);
            local.push_back({{t->orientation.f[0], t->orientation.f[1], t->orientation.f[2], t->orientation.f[3]},
                             {t->position.f[0], t->position.f[1], t->position.f[2]}});
            ++next;
        }
    const size_t n = slots.size();
    std::vector<fTransformQ> ours(n);
    std::vector<Plain> peer(n);
    auto peerPass = [&] {
        for (size_t i = 0; i < n; ++i)
        {
            Plain w = local[i];
            for (int32_t a = parent[i]; a >= 0; a = parent[a])
                Compose(local[a], w.q, w.p);
            peer[i] = w;
        }
        benchmark::DoNotOptimize(peer.data());
    };
    tm.GetWorldTransformsByIndex(slots.data(), n, ours.data());
    peerPass();
    double worst = 0;
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k)
            worst = std::fmax(worst, std::fabs(double(ours[i].position.f[k]) - peer[i].p[k]));
    Bench::Check(worst < 1e-3, "world transforms differ");
    Bench::Pair(
        "world transforms of 100,000 entities 4 deep vs plain quaternion loop", 1.0 / 1.3,
        [&] {
            return Bench::Time([&] {
                tm.GetWorldTransformsByIndex(slots.data(), n, ours.data());
                benchmark::DoNotOptimize(ours.data());
            });
        },
        [&] { return Bench::Time(peerPass); });
}
} // namespace
