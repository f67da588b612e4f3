// The tree instance streams: 20,000 visible instances over 3 levels written into their level's
// locked instance buffer in one pass, against gathering per-level arrays and copying each into
// its locked buffer (the same bytes), on the recording back end; a plain memcpy of the bytes is
// reported beside them.
#include "common/PairedRatio.h"
#include "kestro/src/platform/gpu/GpuRecording.h"
#include "render/device/f3dAdapterList.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dDevice.h"
#include "render/trees/graphics/TreeGraphicsDevice.h"
#include "render/trees/graphics/TreeInstancing.h"
#include "render/trees/kit/KitResourceAccounting.h"
#include "render/trees/manager/frSpeedTreeForest.h"

#include <atomic>
#include <cstring>
#include <random>
#include <vector>

namespace
{
// Both sides are driven by this one count, which also sizes the per-level reserves, so changing it
// here keeps them equal.
constexpr uint32_t kTreeBenchEntries = 20000;
constexpr uint32_t kTreeBenchLevels = 3;
// Receives a value read from each timed pass, so the work has a visible result and cannot be
// optimised away.
std::atomic<uint64_t> g_treeBenchSink{0};

// Peer-side conversion of one visible entry. The two sides are compared as raw bytes, so each
// field set here, the zero tag included, has to equal what UpdateTreeInstances writes for the same
// entry.
TreeInstanceRecord TreeBenchRecord(const TreeVisibleEntry& e)
{
    TreeInstanceRecord r;
    std::memcpy(r.position, e.instance->position, sizeof r.position);
    r.scale = e.instance->scale;
    std::memcpy(r.up, e.instance->up, sizeof r.up);
    r.fade = e.fade;
    std::memcpy(r.right, e.instance->right, sizeof r.right);
    r.lodBlend = e.lodBlend;
    r.tag = 0;
    return r;
}

// The streams' written bytes of one manager, level after level.
std::vector<uint8_t> TreeBenchBytes(CInstancingMgrf3d& m)
{
    std::vector<uint8_t> out;
    for (auto& s : m.streams)
    {
        f3dBuffer* b = s.geometry.device.instanceBuffer;
        // The lock covers the whole buffer, but only the first instanceCount records are copied
        // out, so leftovers past the live count never enter the comparison.
        const auto* p = static_cast<const uint8_t*>(b->Lock(b->ElementCount()));
        out.insert(out.end(), p, p + size_t(s.instanceCount) * sizeof(TreeInstanceRecord));
        b->Unlock();
    }
    return out;
}
} // namespace

KESTRO_BENCH_GROUP(TreeInstances)
{
    GpuRecordingPlatform platform;
    f3dAdapterList* adapters = new f3dAdapterList(&platform);
    f3dDevice* device = f3dDevice::Create(adapters, 0);
    Bench::Check(device != nullptr, "recording device");
    TreeGraphicsDevice::Set(device, device->ImmediateContext());

    // A fixed seed, and a braced list below that evaluates its draws left to right, give the same
    // entries on every run.
    std::mt19937 random(3);
    // Sized up front because the entries keep pointers into this vector; growing it later would
    // leave them dangling.
    std::vector<frSpeedTreeKitInstance> instances(kTreeBenchEntries);
    std::vector<TreeVisibleEntry> entries(kTreeBenchEntries);
    for (uint32_t i = 0; i < kTreeBenchEntries; ++i)
    {
        // A different x for each instance makes a swapped order within a level show up in the byte
        // comparison.
        instances[i].position[0] = float(i);
        instances[i].scale = 1.0f + float(i % 7);
        entries[i] = {&instances[i], uint32_t(random()), int32_t(random() % kTreeBenchLevels), uint32_t(random())};
    }
    std::vector<CGeometryBufferRI> geometry(kTreeBenchLevels, CGeometryBufferRI("3d tree"));
    TreeInstancingSet oursSet, peerSet;
    Bench::Check(InitTreeInstanceStreams(oursSet, kTreeBenchLevels, &geometry) &&
                     InitTreeInstanceStreams(peerSet, kTreeBenchLevels, &geometry),
                 "instance streams");

    std::vector<TreeInstanceRecord> levels[kTreeBenchLevels];
    // Each level can hold all entries, so no push_back reallocates inside the timing however the
    // levels are drawn; clear() keeps the capacity between passes.
    for (auto& l : levels)
        l.reserve(kTreeBenchEntries);
    auto gatherAndCopy = [&] {
        for (auto& l : levels)
            l.clear();
        for (const TreeVisibleEntry& e : entries)
            levels[e.lod].push_back(TreeBenchRecord(e));
        // Flips between managers 0 and 1 before choosing one, so each pass writes the manager that
        // the last pass left alone, and current afterwards names the one just filled.
        peerSet.current ^= 1u;
        CInstancingMgrf3d& m = peerSet.managers[peerSet.current];
        for (uint32_t l = 0; l < kTreeBenchLevels; ++l)
        {
            const uint32_t n = uint32_t(levels[l].size());
            void* p = m.LockInstances(l, n);
            if (p)
                std::memcpy(p, levels[l].data(), size_t(n) * sizeof(TreeInstanceRecord));
            // Unlock is called even when the lock gave null, with a count of 0, so the stream does
            // not claim records that were never copied.
            m.UnlockInstances(l, p ? n : 0);
        }
    };

    // One untimed pass on each side fills the streams that the byte check reads; both must keep
    // entry order within a level for it to hold.
    UpdateTreeInstances(oursSet, kTreeBenchLevels, entries.data(), kTreeBenchEntries);
    gatherAndCopy();
    Bench::Check(TreeBenchBytes(oursSet.managers[oursSet.current]) == TreeBenchBytes(peerSet.managers[peerSet.current]),
                 "the same bytes in each level's stream");

    auto ours = [&] {
        return Bench::Time([&] {
            UpdateTreeInstances(oursSet, kTreeBenchLevels, entries.data(), kTreeBenchEntries);
            g_treeBenchSink.fetch_add(oursSet.managers[oursSet.current].streams[0].instanceCount, std::memory_order_relaxed);
        });
    };
    auto peer = [&] {
        return Bench::Time([&] {
            gatherAndCopy();
            g_treeBenchSink.fetch_add(peerSet.managers[peerSet.current].streams[0].instanceCount, std::memory_order_relaxed);
        });
    };
    Bench::Pair("tree instances into locked level streams vs gather per level and copy, 20000 over 3 levels", 1.0, ours,
                peer);
    // Taken once outside the timing, so the copy below measures only memcpy between two ordinary
    // vectors of the streams' total size.
    const std::vector<uint8_t> bytes = TreeBenchBytes(oursSet.managers[oursSet.current]);
    std::vector<uint8_t> target(bytes.size());
    auto copy = [&] {
        return Bench::Time([&] {
            std::memcpy(target.data(), bytes.data(), bytes.size());
            g_treeBenchSink.fetch_add(target[bytes.size() / 2], std::memory_order_relaxed);
        });
    };
    Bench::Pair("tree instances into locked level streams vs a plain memcpy of the bytes", 0, ours, copy);

    // Teardown runs in dependency order: streams are released while the device is still set, then
    // the global pointers are cleared and deferred objects drained, and only then are the device
    // and adapter references dropped. The platform, a local the adapter list points to, outlives
    // them all.
    for (TreeInstancingSet* set : {&oursSet, &peerSet})
        for (CInstancingMgrf3d& m : set->managers)
            m.ReleaseStreams();
    TreeGraphicsDevice::Set(nullptr, nullptr);
    f3dObject::DrainDeferred();
    device->Release();
    adapters->Release();
    f3dObject::SetOwnerThread(-1);
}
