// The particle renderer's render issue and render jobs on the task system against one thread
// writing the same instances in a plain loop over the same blocks: 200 instances of 100 sprites
// in two views, on four workers and on one (the workers started before the timing). Both sides do
// a render job's whole work for every particle of every view: the seven instance vectors, with
// the current frame's ratio and both frames' rectangles from the effect's frame table, and the
// particle nearest to the view's camera. The bytes and the nearest particles are compared outside
// the timing. Our frame ends as the renderer's does, with the job queues rewound.
#include "common/PairedRatio.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/platform/gpu/GpuRecording.h"
#include "render/core/scene/fRenderView.h"
#include "render/device/f3dAdapterList.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dDevice.h"
#include "render/particles/ParticleEffectDef.h"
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
constexpr uint32_t kIssueFrames = 8;

// The plain writer, doing what a render job does: every view, every instance, its record's
// stream blocks in order, each particle's seven vectors with its two frames' rectangles and its
// frame's ratio from the effect's table (an index past it draws the whole texture), and the
// particle nearest to the view's camera, seeded with the record's bounds centre.
void WriteInstancesPlainly(std::vector<std::unique_ptr<FakeParticleInstance>>& instances, const std::vector<fVector4>& cameras,
                           uint32_t frameCount, uint8_t* out, ParticleNearestPoint* nearest)
{
    const __m128 identity = _mm_setr_ps(0, 0, 0, 1);
    const ParticleFrameEntry whole{nullptr, 0, {0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, 1.0f};
    for (const fVector4& camera : cameras)
        for (auto& instance : instances)
        {
            const ParticleFrameEntry* frames = instance->TextureFrames();
            const ParticleDrawRecord& record = instance->DrawRecords()[0];
            const float scale = instance->UniformScale();
            float n[4];
            for (int i = 0; i < 3; ++i)
                n[i] = (record.boundsMin[i] + record.boundsMax[i]) * 0.5f;
            n[3] = (n[0] - camera[0]) * (n[0] - camera[0]) + (n[1] - camera[1]) * (n[1] - camera[1]) +
                   (n[2] - camera[2]) * (n[2] - camera[2]);
            for (const ParticleBlock* b = instance->Streams()[0].firstActive; b; b = b->next)
                for (uint32_t s = 0; s < b->liveCount; ++s)
                {
                    const ParticleRecord& r = b->records[s];
                    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&r);
                    const float dx = r.position[0] - camera[0], dy = r.position[1] - camera[1], dz = r.position[2] - camera[2];
                    const float d2 = dx * dx + dy * dy + dz * dz;
                    if (d2 <= n[3])
                    {
                        n[0] = r.position[0];
                        n[1] = r.position[1];
                        n[2] = r.position[2];
                        n[3] = d2;
                    }
                    const uint32_t next = r.flags & ParticleFlags::kNextFrameMask;
                    const ParticleFrameEntry& a = r.frame < frameCount ? frames[r.frame] : whole;
                    const ParticleFrameEntry& c = next < frameCount ? frames[next] : whole;
                    float key;
                    std::memcpy(&key, bytes + 92, 4);
                    float* o = reinterpret_cast<float*>(out);
                    _mm_storeu_ps(o + 0, _mm_loadu_ps(reinterpret_cast<const float*>(bytes + 32)));
                    _mm_storeu_ps(o + 4, _mm_loadu_ps(reinterpret_cast<const float*>(bytes + 48)));
                    _mm_storeu_ps(o + 8, _mm_loadu_ps(reinterpret_cast<const float*>(bytes + 64)));
                    _mm_storeu_ps(o + 12, _mm_setr_ps(a.ratio, scale, key, 1.0f));
                    _mm_storeu_ps(o + 16, identity);
                    _mm_storeu_ps(o + 20, _mm_loadu_ps(a.uv));
                    _mm_storeu_ps(o + 24, _mm_loadu_ps(c.uv));
                    out += frParticleRenderer::kInstanceBytes;
                }
            *nearest++ = {n[0], n[1], n[2], n[3]};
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
            // The views' cameras, away from the effects and from each other.
            const std::vector<fVector4> cameras = {fVector4(30.0f, 10.0f, -20.0f, 1.0f), fVector4(-5.0f, 3.0f, 40.0f, 1.0f)};
            fRenderView* views[2] = {&first, &second};
            for (int v = 0; v < 2; ++v)
                for (int i = 0; i < 3; ++i)
                    views[v]->camera.Transform.row[3][i] = cameras[size_t(v)][i];
            // The effect's texture frames (an animated sprite sheet of eight cells): each particle
            // draws its current and next frame, as an animated effect's do.
            ParticleFrameEntry frames[kIssueFrames]{};
            for (uint32_t f = 0; f < kIssueFrames; ++f)
            {
                const float u = float(f % 4) * 0.25f, v = float(f / 4) * 0.5f;
                frames[f].uv[0] = u;
                frames[f].uv[1] = v;
                frames[f].uv[2] = u + 0.25f;
                frames[f].uv[3] = v + 0.5f;
                frames[f].time = float(f) / float(kIssueFrames);
                frames[f].ratio = 0.5f + 0.125f * float(f);
            }
            ParticleEffectDef effect{};
            effect.directory.frameCount = kIssueFrames;
            std::vector<std::unique_ptr<FakeParticleInstance>> instances;
            for (uint32_t i = 0; i < kIssueInstances; ++i)
            {
                instances.push_back(std::make_unique<FakeParticleInstance>(kIssueSprites, i + 1));
                instances.back()->effect = &effect;
                instances.back()->frames = frames;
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
                    p.frame = uint8_t((i + k) % kIssueFrames);
                    p.flags = (p.flags & ~ParticleFlags::kNextFrameMask) | ((i + k + 1) % kIssueFrames);
                }
                renderer.AddInstance(instances.back().get());
            }
            std::vector<uint8_t> plain(size_t(2) * kIssueInstances * kIssueSprites * frParticleRenderer::kInstanceBytes);
            std::vector<ParticleNearestPoint> plainNearest(size_t(2) * kIssueInstances);
            // A frame's set-up: every instance seen by both views, its jobs issued and finished.
            auto issue = [&] {
                renderer.FrameSetup();
                for (fRenderView* view : views)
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
                            " worker(s) on " + std::to_string(Bench::UsableCores()) + " usable cores vs one thread's plain loop",
                        target, [&] { return Bench::WallTime(ours); },
                        [&] {
                            return Bench::WallTime([&] { WriteInstancesPlainly(instances, cameras, kIssueFrames, plain.data(), plainNearest.data()); });
                        });
            // The last frame's buffer holds what the plain loop wrote.
            issue();
            Bench::Check(renderer.ReservedParticles() == 2 * kIssueInstances * kIssueSprites, "every sprite of both views is reserved");
            f3dBuffer* buffer = renderer.InstanceBuffer();
            const void* written = buffer ? buffer->Lock(buffer->ElementCount()) : nullptr;
            Bench::Check(written && std::memcmp(written, plain.data(), plain.size()) == 0, "the two sides' instance bytes are equal");
            if (buffer)
                buffer->Unlock();
            // And each view's items the nearest particles the plain loop found.
            bool nearestEqual = true;
            for (uint32_t v = 0; v < 2; ++v)
            {
                const ParticleViewList* list = renderer.FindViewList(views[v]);
                nearestEqual = nearestEqual && list && list->drawItems.Count() == kIssueInstances;
                for (uint32_t i = 0; nearestEqual && i < kIssueInstances; ++i)
                    nearestEqual = std::memcmp(&list->drawItems[i].nearest, &plainNearest[v * kIssueInstances + i],
                                               sizeof(ParticleNearestPoint)) == 0;
            }
            Bench::Check(nearestEqual, "the two sides' nearest particles are equal");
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
