// The GPU skinning node's frame on the task system against one thread writing the same entries:
// 10,000 skinned objects of 64 bones each (a fake animation side that fills every matrix from
// the object and bone), queued in the node's batches of 32 on 1, 2 and 4 workers (started before
// the timing) and waited for at frame end, against a plain loop over the same objects writing the
// same packed ranges. The entry bytes of both sides are compared outside the timing.
#include "common/PairedRatio.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/platform/gpu/GpuRecording.h"
#include "render/device/f3dAdapterList.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dDevice.h"
#include "render/views/system/fRenderSkinningProcessorNode.h"
#include "tests/core/tasks/TaskTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr uintptr_t kSkinnedObjects = 10000;
constexpr uint16_t kBones = 64;

// Object i is the pointer value i + 1; bone b's matrix rows come from i and b.
class BenchSkinnedObjects final : public SkinnedObjectSource
{
public:
    uint16_t EntryCount(const void*) const override { return kBones; }
    void WriteBoneMatrices(const void* object, float* entries) const override
    {
        const float i = float(reinterpret_cast<uintptr_t>(object));
        for (uint16_t b = 0; b < kBones; ++b)
        {
            const float a = 0.001f * float(b);
            float* m = entries + size_t(b) * 12;
            m[0] = 1.0f - a, m[1] = a, m[2] = 0.0f, m[3] = i;
            m[4] = -a, m[5] = 1.0f - a, m[6] = 0.0f, m[7] = float(b);
            m[8] = 0.0f, m[9] = 0.0f, m[10] = 1.0f, m[11] = i * 0.5f;
        }
    }
};
} // namespace

static void RunSkinningPair(uint32_t workers)
{
    const std::string pair = "skinning node, 10,000 objects of 64 bones in batches of 32 on " + std::to_string(workers) +
                             (workers == 1 ? " worker" : " workers") + " vs one thread, " +
                             std::to_string(Bench::UsableCores()) + " usable cores";
    if (!Bench::Wanted(pair))
        return;
    RunAsMainTask(workers, false, [&] {
        GpuRecordingPlatform platform;
        auto* adapters = new f3dAdapterList(&platform);
        f3dDevice* device = f3dDevice::Create(adapters, 0);
        Bench::Check(device != nullptr, "the recording device is made");
        {
            BenchSkinnedObjects source;
            fRenderSkinningProcessorNode node(device, &source);
            for (uintptr_t i = 1; i <= kSkinnedObjects; ++i)
                node.Register(reinterpret_cast<void*>(i));
            std::vector<float> plain(size_t(kSkinnedObjects) * kBones * 12);
            auto frame = [&] {
                node.BeginFrame();
                node.MapBuffer();
                for (uintptr_t i = 1; i <= kSkinnedObjects; ++i)
                    node.QueueObject(reinterpret_cast<void*>(i));
                node.FlushBatch();
                node.EndFrame();
                platform.ClearLog();
            };
            auto oneThread = [&] {
                uint32_t offset = 0;
                for (uintptr_t i = 1; i <= kSkinnedObjects; ++i, offset += kBones)
                    source.WriteBoneMatrices(reinterpret_cast<void*>(i), plain.data() + size_t(offset) * 12);
            };
            for (int i = 0; i < 5; ++i)
                frame();
            Bench::Pair(pair, 1.0, [&] { return Bench::WallTime(frame); }, [&] { return Bench::WallTime(oneThread); });
            frame();
            f3dBuffer* buffer = node.Buffer();
            const void* written = buffer ? buffer->Lock(buffer->ElementCount()) : nullptr;
            Bench::Check(written && std::memcmp(written, plain.data(), plain.size() * sizeof(float)) == 0,
                         "the two sides' entries are equal");
            if (buffer)
                buffer->Unlock();
        }
        f3dObject::DrainDeferred();
        device->Release();
        adapters->Release();
        f3dObject::SetOwnerThread(-1);
    });
}

KESTRO_BENCH_GROUP(SkinningProcessor)
{
    for (const uint32_t workers : {1u, 2u, 4u})
        RunSkinningPair(workers);
}
