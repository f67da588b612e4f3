/*
 * Runs thousands of frames of a one-view scene on the recording device while worker threads
 * allocate from the pipeline's frame allocators, and checks that allocator blocks and texture
 * count stay level once the first tenth of the run is over. RunFrames builds the scene, drives the
 * frame calls and meets the workers at a barrier twice per frame, between BeginRender and
 * ExecuteGraph. A listener counts the callbacks, which are compared with the number of frames at
 * the end.
 */
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/scene/fFrameStackAllocator.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/scene/fRenderer.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffectPool.h"
#include "render/views/ThreadSlot.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/device/DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <memory>
#include <thread>

namespace
{
class CountingListener final : public fRenderFrameListener
{
public:
    void OnBeginFrame(float, float) override { ++begins; }
    void OnFrameSetup() override { ++setups; }
    // Adds the number of views, not of calls, so with one active view the sum equals the frame
    // count.
    void OnViewsGathered(const fRenderFrameViews& v) override { gathered += v.count; }
    void OnViewsReady(const fRenderFrameViews&) override { ++ready; }
    void OnUpdate() override { ++updates; }
    void OnPresent() override { ++presents; }
    uint64_t begins = 0, setups = 0, gathered = 0, ready = 0, updates = 0, presents = 0;
};

class RenderPipelineRecording : public RecordingDeviceFixture
{
protected:
    void SetUp() override
    {
        // The pool takes the fixture's device, so the base set-up runs first. TearDown undoes the
        // three steps in reverse order.
        RecordingDeviceFixture::SetUp();
        SymbolTable::CreateGlobal();
        pool = new f3dxEffectPool(device);
    }
    void TearDown() override
    {
        pool->Release();
        SymbolTable::ReleaseGlobal();
        RecordingDeviceFixture::TearDown();
    }

    // The render system's values: 6 passes, 11 renderers, 32768 bytes, the main pass with its 8
    // buckets, the built-in passes, the material renderer and one main-pass view.
    void RunFrames(uint32_t workers, uint32_t frames)
    {
        fRenderSettings s = SceneTestSettings(device, pool);
        ScenePipeline scene(s);
        fRenderPipeline& pipeline = scene.pipeline;
        fRenderPass* main = scene.main.get();
        fMaterialRenderer renderer(&pipeline, device);
        fRenderViewContext context(pipeline.GetContextRegistry());
        fRenderView view(&pipeline, 11, &context, main);
        fRenderTexture colour(device, 35, 16, 16, kf3dTexture_RenderTarget, 1), depth(device, 87, 16, 16, kf3dTexture_DepthStencil, 1);
        fColourTargetBinder colourBinder(&colour);
        fDepthTargetBinder depthBinder(&depth);
        view.colourTarget = &colourBinder;
        view.depthTarget = &depthBinder;
        fRenderClearRecord clear;
        clear.flags = 7;
        clear.depth = 0.0f;
        view.AddClear(clear);
        fRenderPassNode passNode(&pipeline, main, &view, 0, 7);
        passNode.colourTarget = &colourBinder;
        passNode.depthTarget = &depthBinder;
        // The view is the root and the pass node its child, so the graph walk reaches the node
        // through the view.
        view.AddChild(&passNode);
        pipeline.AddRootNode(&view);
        CountingListener listener;
        pipeline.AddFrameListener(&listener);

        // Culling workers: each allocates depth-sorted records from its own slot's allocator.
        std::barrier sync(workers + 1);
        // Changed only while the workers are waiting at the barrier, so they all see the same
        // value when they are let go.
        std::atomic<bool> stop{false};
        std::atomic<uint64_t> failures{0};
        std::vector<std::thread> threads;
        for (uint32_t w = 0; w < workers; ++w)
            threads.emplace_back([&, w] {
                // Asked for on the worker thread itself and kept, so the worker uses the same
                // allocator in each frame.
                const int64_t slot = ThreadSlot::GetIndex();
                for (;;)
                {
                    sync.arrive_and_wait();
                    if (stop.load())
                        return;
                    fFrameStackAllocator* a = pipeline.FrameAllocator(uint32_t(slot));
                    // The load differs per worker: worker 0 takes 300 records of 56 bytes, 16800
                    // bytes, and worker 7 takes 580, 32480 bytes.
                    for (uint32_t r = 0; r < 300 + 40 * w; ++r)
                    {
                        // A null result is only counted here; the main thread checks the count
                        // after the joins.
                        auto* record = static_cast<uint64_t*>(a->Allocate(56));
                        if (!record)
                            failures.fetch_add(1);
                        else
                            record[0] = r;
                    }
                    sync.arrive_and_wait();
                }
            });
        // 10000 frames give 1000 and 200 give 20. Callers must pass at least 10 frames: with 0
        // here, settled - 1 would wrap and the snapshot below would not be taken.
        const uint32_t settled = frames / 10;
        uint64_t bytesAt100 = 0, texturesAt100 = 0;
        for (uint32_t f = 0; f < frames; ++f)
        {
            pipeline.BeginFrame(0.016f, 1.0f, false);
            pipeline.BeginRender();
            // The first arrival releases the workers and the second waits until they have
            // finished, so no allocation overlaps ExecuteGraph, EndRender or the next BeginFrame.
            sync.arrive_and_wait();
            sync.arrive_and_wait();
            pipeline.ExecuteGraph(&pipeline);
            pipeline.EndRender();
            if (f == settled - 1)
            {
                // All 32 allocators are added up, so the sum does not depend on which slots the
                // workers were given.
                for (uint32_t i = 0; i < 32; ++i)
                    bytesAt100 += pipeline.FrameAllocator(i)->BlockBytes();
                texturesAt100 = device->TextureCount();
            }
        }
        // Must be set before the arrival below. The workers then leave at their first wait and
        // never reach the second, so one arrival from this thread is enough.
        stop.store(true);
        sync.arrive_and_wait();
        for (auto& t : threads)
            t.join();
        uint64_t bytesAtEnd = 0;
        for (uint32_t i = 0; i < 32; ++i)
            bytesAtEnd += pipeline.FrameAllocator(i)->BlockBytes();
        EXPECT_EQ(failures.load(), 0u);
        EXPECT_EQ(bytesAtEnd, bytesAt100);
        EXPECT_EQ(device->TextureCount(), texturesAt100);
        EXPECT_EQ(pipeline.FramesRendered(), frames);
        EXPECT_EQ(pipeline.ViewsGathered(), frames);
        EXPECT_EQ(listener.gathered, frames);
        EXPECT_EQ(listener.ready, frames);
        EXPECT_EQ(listener.presents, frames);
        EXPECT_EQ(pipeline.PresentCount(), frames);
        // Cleared once a frame, and once more by the first set-up.
        EXPECT_EQ(renderer.generation, 2u + frames);
        // The listener and the pass node are declared after the pipeline and the view, so they are
        // destroyed first and must be detached before that.
        pipeline.RemoveFrameListener(&listener);
        view.RemoveChild(&passNode);
    }

    f3dxEffectPool* pool = nullptr;
};

TEST_F(RenderPipelineRecording, TenThousandFramesOnOneWorkerHoldMemoryFlat) { RunFrames(1, 10000); }

TEST_F(RenderPipelineRecording, TenThousandFramesOnEightWorkersHoldMemoryFlat) { RunFrames(8, 10000); }
}  // namespace

namespace
{
// The same frame on the culling workers, short enough to repeat under the thread sanitizer.
class RenderPipelineWorkers : public RenderPipelineRecording
{
};

TEST_F(RenderPipelineWorkers, TwoHundredFramesOnEightWorkers) { RunFrames(8, 200); }
}  // namespace
