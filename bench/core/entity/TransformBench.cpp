// World transform composition for 100,000 entities in hierarchies four deep, against a plain loop
// over the same quaternion and position data walking the same parent chains with the same
// formulas; and the frame's subset reports of 10,000 moving children in four subsets, against each
// subset composing the worlds of its moved members (the plain form), with one composition pass over
// the moved children that fills the same four lists reported beside it.
#include "common/PairedRatio.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/entity/TransformMessages.h"
#include "kestro/src/core/startup/MessageTypeTable.h"
#include "kestro/src/core/world/MessagingManager.h"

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

constexpr uint32_t kSubsetParents = 1000;
constexpr uint32_t kSubsetChildren = 10;
constexpr uint32_t kSubsetsReported = 4;

struct SubsetBenchTypes
{
    MessageTypeInfo records[kMessageTypeCount];
    MessageTypeRegistry registry;
    SubsetBenchTypes()
    {
        fCopyMessageTypeTable(records);
        fRegisterMessageTypeTable(registry, records, false);
        registry.NumberTypes();
    }
};

// One subset's list, as the peer fills it: entity, world transform, value, in walk order.
struct SubsetBenchList
{
    std::vector<EntityID> entities;
    std::vector<Plain> transforms;
    std::vector<uint64_t> values;
};

KESTRO_BENCH_GROUP(TransformSubsets)
{
    const std::string pair = "subset reports of 10,000 moving children in 4 subsets vs one composition pass";
    if (!Bench::Wanted(pair + " (reported)") &&
        !Bench::Wanted("subset reports of 10,000 moving children in 4 subsets vs each subset composing its members"))
        return;
    SubsetBenchTypes types;
    Messaging::Manager messaging(nullptr, types.registry);
    messaging.Init();
    ComponentRegistries registries;
    TransformManager tm;
    Entity::ComponentManagerSetUpContext context;
    context.messaging = &messaging;
    tm.ConstructInWorld(int32_t(registries.components.FindOrRegister("Transform")), &registries, context);

    // Parents at the root, children below them, every child a member of subsets 1 to 4 (values
    // differ per subset). The peer keeps the same locals, parents and values in plain arrays.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<Plain> parentLocal, childLocal;
    std::vector<EntityID> childEntity;
    std::vector<uint32_t> childParent;
    EntityID next = 1;
    for (uint32_t a = 0; a < kSubsetParents; ++a)
    {
        TransformSpec spec;
        const float angle = u(rng), s = std::sin(angle * 0.5f);
        spec.orientation = fQuaternion(0.0f, s, 0.0f, std::cos(angle * 0.5f));
        spec.position = fVector3(u(rng) * 100, 0.0f, u(rng) * 100, 0.0f);
        tm.AddComponentToEntity(next, spec, nullptr);
        parentLocal.push_back({{0.0f, s, 0.0f, std::cos(angle * 0.5f)}, {spec.position.f[0], 0.0f, spec.position.f[2]}});
        const EntityID parent = next++;
        for (uint32_t c = 0; c < kSubsetChildren; ++c)
        {
            TransformSpec child;
            child.parent = parent;
            child.position = fVector3(u(rng), u(rng), u(rng), 0.0f);
            tm.AddComponentToEntity(next, child, nullptr);
            for (uint32_t k = 1; k <= kSubsetsReported; ++k)
            {
                tm.AddToSubset(tm.FindSlot(next), k);
                tm.SetSubsetValue(tm.FindSlot(next), k, next * 8 + k);
            }
            childLocal.push_back({{0.0f, 0.0f, 0.0f, 1.0f}, {child.position.f[0], child.position.f[1], child.position.f[2]}});
            childEntity.push_back(next++);
            childParent.push_back(a);
        }
    }
    std::vector<uint32_t> childSlot;
    for (EntityID e : childEntity)
        childSlot.push_back(tm.FindSlot(e));
    const uint32_t subsetType = messaging.FindType(TransformSubsetMessage::kCode)->typeIndex;
    // Every child moves each frame: ours through its slot (the dirty mark), the peer in its array
    // with the list of moved children (the same state ours keeps in its dirty lists).
    uint32_t frame = 0;
    std::vector<uint32_t> moved(childEntity.size());
    auto move = [&] {
        ++frame;
        const float dx = float(frame % 7) * 0.01f;
        for (uint32_t i = 0; i < childEntity.size(); ++i)
        {
            childLocal[i].p[0] += dx;
            fTransformQ* t = tm.LocalTransformAt(childSlot[i]);
            t->position.f[0] += dx;
            tm.MarkDirty(childSlot[i]);
            moved[i] = i;
        }
    };
    uint64_t ourCount = 0;
    double ourSum = 0.0;
    auto takeOurs = [&] {
        Messaging::Queue& q = messaging.GetQueue(subsetType);
        ourCount = 0;
        ourSum = 0.0;
        for (Messaging::Message* m : q.WriteBuffer())
        {
            const TransformBroadphaseData* d = static_cast<TransformSubsetMessage*>(m)->data;
            ourCount += d->Count();
            for (uint64_t i = 0; i < d->Count(); ++i)
                ourSum += double(d->transforms[i].position.f[0]) + double(d->values[i]);
        }
        q.DeliverImmediately();
    };
    auto oursFrame = [&] {
        for (uint32_t k = 1; k <= kSubsetsReported; ++k)
            tm.RequestSubset(k);
        tm.UpdateBroadphase();
        tm.DispatchSubsetTask();
    };
    SubsetBenchList lists[kSubsetsReported];
    auto clearLists = [&] {
        for (SubsetBenchList& l : lists)
        {
            l.entities.clear();
            l.transforms.clear();
            l.values.clear();
        }
    };
    auto peerFrame = [&] {
        clearLists();
        for (uint32_t i : moved)
        {
            Plain w = childLocal[i];
            Compose(parentLocal[childParent[i]], w.q, w.p);
            for (uint32_t k = 0; k < kSubsetsReported; ++k)
            {
                lists[k].entities.push_back(childEntity[i]);
                lists[k].transforms.push_back(w);
                lists[k].values.push_back(childEntity[i] * 8 + k + 1);
            }
        }
        benchmark::DoNotOptimize(lists);
    };
    // First collection reports the parents too; the cross-check is on a moving frame.
    oursFrame();
    takeOurs();
    move();
    oursFrame();
    takeOurs();
    peerFrame();
    double peerSum = 0.0;
    uint64_t peerCount = 0;
    for (const SubsetBenchList& l : lists)
        for (size_t i = 0; i < l.entities.size(); ++i, ++peerCount)
            peerSum += double(l.transforms[i].p[0]) + double(l.values[i]);
    Bench::Check(ourCount == peerCount && ourCount == uint64_t(kSubsetsReported) * childEntity.size(), "subset report counts differ");
    Bench::Check(std::fabs(ourSum - peerSum) <= 1e-6 * std::fabs(peerSum), "subset reports differ");
    // The plain form the subset walk improves on: every subset composes the worlds of its own
    // members (each child from its parent) and lists them, with no composition shared between
    // subsets and no stamps.
    auto perSubsetFrame = [&] {
        clearLists();
        for (uint32_t k = 0; k < kSubsetsReported; ++k)
        {
            SubsetBenchList& l = lists[k];
            for (uint32_t i : moved)
            {
                Plain w = childLocal[i];
                Compose(parentLocal[childParent[i]], w.q, w.p);
                l.entities.push_back(childEntity[i]);
                l.transforms.push_back(w);
                l.values.push_back(childEntity[i] * 8 + k + 1);
            }
        }
        benchmark::DoNotOptimize(lists);
    };
    perSubsetFrame();
    double perSubsetSum = 0.0;
    for (const SubsetBenchList& l : lists)
        for (size_t i = 0; i < l.entities.size(); ++i)
            perSubsetSum += double(l.transforms[i].p[0]) + double(l.values[i]);
    Bench::Check(std::fabs(ourSum - perSubsetSum) <= 1e-6 * std::fabs(perSubsetSum), "per-subset reports differ");
    auto oursSide = [&] {
        move();
        const double t = Bench::Time(oursFrame);
        takeOurs();
        return t;
    };
    // Each subset walks the hierarchy from the root through its sibling links and stamps (the
    // transform manager's collection, one walk per subset); the walk reads a dozen per-slot
    // streams where the single pass reads three arrays, so the single pass stays ahead of it.
    Bench::Pair(pair + " (reported)", 0.0, oursSide, [&] {
        move();
        return Bench::Time(peerFrame);
    });
    Bench::Pair("subset reports of 10,000 moving children in 4 subsets vs each subset composing its members", 1.0,
                oursSide, [&] {
                    move();
                    return Bench::Time(perSubsetFrame);
                });
}
} // namespace
