// Deferred release of device objects: eight threads drop the last references of their objects
// while the owner thread drains, against the shell's former scheme of a mutex and a vector that
// every last release on another thread pushes to.
#include "common/PairedRatio.h"

#include "kestro/src/core/threads/fCriticalSection.h"
#include "render/device/f3dObject.h"

#include <atomic>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace
{
constexpr int kThreads = 8;
constexpr int kObjectsPerThread = 65536;
constexpr int kObjects = kThreads * kObjectsPerThread;

// Only the draining thread destroys, on both sides: plain counters.
uint64_t g_benchDestroyed = 0;

// Destroy counts instead of freeing, so that one block of storage serves every round.
class BenchDeviceObject final : public f3dObject
{
protected:
    void Destroy() override
    {
        ++g_benchDestroyed;
        this->~BenchDeviceObject();
    }
};

// The peer: a counted object whose last release off its creating thread goes into a vector under
// a mutex, and a drain that swaps the vector out under the same mutex.
struct PeerObject
{
    std::atomic<int32_t> refs{1};
};
std::mutex g_peerLock;
std::vector<PeerObject*> g_peerList;
// The drain's vector, swapped with the list each drain: both keep their capacity between drains.
std::vector<PeerObject*> g_peerSpare;
uint64_t g_peerDestroyed = 0;

void PeerRelease(PeerObject* o)
{
    if (o->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    std::lock_guard<std::mutex> hold(g_peerLock);
    g_peerList.push_back(o);
}

uint64_t PeerDrain()
{
    std::vector<PeerObject*>& list = g_peerSpare;
    list.clear();
    {
        std::lock_guard<std::mutex> hold(g_peerLock);
        list.swap(g_peerList);
    }
    // Like ours, the destruction reads the object (ours checks its count for a revival).
    for (PeerObject* o : list)
    {
        g_peerDestroyed += o->refs.load(std::memory_order_relaxed) == 0 ? 1 : 0;
        o->~PeerObject();
    }
    return list.size();
}
} // namespace

KESTRO_BENCH_GROUP(DeferredRelease)
{
    Bench::ThreadGang gang(kThreads);
    f3dObject::SetOwnerThread(fGetUniqueThreadNumber());
    auto* ours = static_cast<BenchDeviceObject*>(::operator new(sizeof(BenchDeviceObject) * kObjects));
    auto* peers = static_cast<PeerObject*>(::operator new(sizeof(PeerObject) * kObjects));
    g_peerList.reserve(kObjects);
    g_peerSpare.reserve(kObjects);

    auto oursSide = [&] {
        for (int i = 0; i < kObjects; ++i)
            new (&ours[i]) BenchDeviceObject();
        g_benchDestroyed = 0;
        double t = gang.Run(
            [&](int w) {
                for (int i = w * kObjectsPerThread; i < (w + 1) * kObjectsPerThread; ++i)
                    ours[i].Release();
            },
            [] { f3dObject::DrainDeferred(); });
        f3dObject::DrainDeferred();
        return t;
    };
    auto peerSide = [&] {
        for (int i = 0; i < kObjects; ++i)
            new (&peers[i]) PeerObject();
        g_peerDestroyed = 0;
        double t = gang.Run(
            [&](int w) {
                for (int i = w * kObjectsPerThread; i < (w + 1) * kObjectsPerThread; ++i)
                    PeerRelease(&peers[i]);
            },
            [] { PeerDrain(); });
        PeerDrain();
        return t;
    };
    oursSide();
    peerSide();
    Bench::Check(g_benchDestroyed == uint64_t(kObjects) && g_peerDestroyed == uint64_t(kObjects),
                 "every object is destroyed once on both sides");
    Bench::Pair("deferred release push and drain, 8 threads, vs mutex and vector", 2.0, oursSide, peerSide);
    f3dObject::SetOwnerThread(-1);
    ::operator delete(ours);
    ::operator delete(peers);
}
