// The particle renderer's render issue and render jobs on the task system against one thread
// writing the same instances in a plain loop over the same blocks: 200 instances of 100 sprites
// in two views, on four workers and on one (the workers started before the timing). Both sides write the seven instance vectors of every
// particle of every view; the bytes are compared outside the timing. Our frame ends as the
// renderer's does, with the job queues rewound.
#include "common/PairedRatio.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/platform/gpu/GpuRecording.h"
#include "render/core/scene/fRenderView.h"
#include "render/device/f3dAdapterList.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dDevice.h"
#include "render/particles/renderer/frParticleRenderer.h"
#include "tests/core/tasks/TaskTestSupport.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/particles/FakeParticleInstance.h"

#include <cstring>
#include <emmintrin.h>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t kIssueInstances = 200;
constexpr uint32_t kIssueSprites = 100;

// The plain writer: every view, every instance, its record's stream blocks in order.
void WriteInstancesPlainly(std::vector<std::unique_ptr<FakeParticleInstance>>& instances, uint32_t views, uint8_t* out)
{
    const __m128 identity = _mm_setr_ps(0, 0, 0, 1), whole = _mm_setr_ps(0, 0, 1, 1);
    for (uint32_t v = 0; v < views; ++v)
        for (auto& instance : instances)
            for (const ParticleBlock* b = instance->Streams()[0].firstActive; b; b = b->next)
                for (uint32_t s = 0; s < b->liveCount; ++s)
                {
                    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&b->records[s]);
                    float key;
                    std::memcpy(&key, bytes + 92, 4);
                    float* o = reinterpret_cast<float*>(out);
                    _mm_storeu_ps(o + 0, _mm_loadu_ps(reinterpret_cast<const float*>(bytes + 32)));
                    _mm_storeu_ps(o + 4, _mm_loadu_ps(reinterpret_cast<const float*>(bytes + 48)));
                    _mm_storeu_ps(o + 8, _mm_loadu_ps(reinterpret_cast<const float*>(bytes + 64)));
                    _mm_storeu_ps(o + 12, _mm_setr_ps(1.0f, instance->UniformScale(), key, 1.0f));
                    _mm_storeu_ps(o + 16, identity);
                    _mm_storeu_ps(o + 20, whole);
                    _mm_storeu_ps(o + 24, whole);
                    out += frParticleRenderer::kInstanceBytes;
                }
}

// The renderer's frame steps run on a fiber of the main queue, as the render frame's do on the
// render thread's: their waits park the fiber instead of the thread.
void RenderIssuePair(uint32_t workers, double target)
{
    RunAsMainTask(workers, false, [&] {
        GpuRecordingPlatform platform;
        auto* adapters = new f3dAdapterList(&platform);
        f3dDevice* device = f3dDevice::Create(adapters, 0);
        Bench::Check(device != nullptr, "the recording device is made");
        ScenePipeline scene(SceneTestSettings(device));
        fRenderViewContext context(scene.pipeline.GetContextRegistry());
        fRenderView first(&scene.pipeline, 11, &context, scene.main.get());
        fRenderView second(&scene.pipeline, 11, &context, scene.main.get());
        {
            frParticleRenderer renderer(&scene.pipeline, device);
            std::vector<std::unique_ptr<FakeParticleInstance>> instances;
            for (uint32_t i = 0; i < kIssueInstances; ++i)
            {
                instances.push_back(std::make_unique<FakeParticleInstance>(kIssueSprites, i + 1));
                // Positions of a park's effects (metres around their emitters), as the render
                // job's nearest-point test meets them: the fake's random bytes would make about
                // a quarter of its squares underflow, each a slow microcode assist that no
                // particle of a running game causes.
                for (uint32_t k = 0; k < kIssueSprites; ++k)
                {
                    ParticleRecord& p = instances.back()->Particle(k);
                    p.position[0] = float(i % 20) * 3.0f + float(k % 10) * 0.1f;
                    p.position[1] = float(k % 7) * 0.25f;
                    p.position[2] = float(i / 20) * 3.0f + float(k / 10) * 0.1f;
                }
                renderer.AddInstance(instances.back().get());
            }
            std::vector<uint8_t> plain(size_t(2) * kIssueInstances * kIssueSprites * frParticleRenderer::kInstanceBytes);
            // A frame's set-up: every instance seen by both views, its jobs issued and finished.
            auto issue = [&] {
                renderer.FrameSetup();
                for (fRenderView* view : {&first, &second})
                    for (auto& instance : instances)
                        renderer.AddToView(view, instance.get());
                renderer.FrameUpdate(0);
                renderer.FramePresent(0);
            };
            auto ours = [&] {
                issue();
                // The frame's end: the job queues rewound to their first blocks (the renderer's
                // frame end does it after the advance jobs), so each frame's items reuse the last
                // frame's memory as a running game's do.
                ParticleJobQueues::FinishFrame();
                renderer.EndRender();
                // The recording back end logs every map: kept short, as a real device keeps none.
                platform.ClearLog();
            };
            for (int i = 0; i < 20; ++i)
                ours();
            Bench::Pair("particle render issue and jobs, 200 instances of 100 sprites in two views, " + std::to_string(workers) +
                            " worker(s) vs one thread's plain loop",
                        target, [&] { return Bench::WallTime(ours); },
                        [&] { return Bench::WallTime([&] { WriteInstancesPlainly(instances, 2, plain.data()); }); });
            // The last frame's buffer holds what the plain loop wrote.
            issue();
            Bench::Check(renderer.ReservedParticles() == 2 * kIssueInstances * kIssueSprites, "every sprite of both views is reserved");
            f3dBuffer* buffer = renderer.InstanceBuffer();
            const void* written = buffer ? buffer->Lock(buffer->ElementCount()) : nullptr;
            Bench::Check(written && std::memcmp(written, plain.data(), plain.size()) == 0, "the two sides' instance bytes are equal");
            if (buffer)
                buffer->Unlock();
            renderer.EndRender();
            for (auto& instance : instances)
                renderer.RemoveInstance(instance.get());
        }
        ParticleJobQueues::ReleaseAll();
        f3dObject::DrainDeferred();
        device->Release();
        adapters->Release();
        f3dObject::SetOwnerThread(-1);
    });
}
} // namespace

KESTRO_BENCH_GROUP(ParticleRenderIssue)
{
    if (!Bench::Wanted("particle render issue"))
        return;
    SymbolTable::CreateGlobal();
    Bench::Check(ParticleBlockPool::Create(), "the particle block pool starts");
    RenderIssuePair(4, 2.0);
    RenderIssuePair(1, 1.0);
    ParticleBlockPool::Destroy();
}
