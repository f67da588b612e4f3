// Eight threads take and drop shared states, declarations and shaders while the owner thread
// drops its own and drains: every object is destroyed once, never while somebody holds it (the
// sanitizer builds see a use after free or a double free; the counts see leaks).
#include "render/device/f3dCachedState.h"
#include "render/device/f3dInputLayout.h"
#include "render/device/f3dShader.h"

#include "DeviceTestSupport.h"

#include <atomic>
#include <thread>

using f3dDeferredReleaseStress = RecordingDeviceFixture;

TEST_F(f3dDeferredReleaseStress, CachedObjectsDieOnceAndNeverWhileHeld)
{
    platform.SetLogging(false);
    constexpr int kThreads = 8;
    constexpr int kRounds = 1000000 / kThreads;
    f3dBlendDesc blends[3] = {kf3dDefaultBlendDesc, kf3dDefaultBlendDesc, kf3dDefaultBlendDesc};
    blends[1].alphaToCoverage = 1;
    blends[2].writeMask[6] = 2;
    f3dSamplerDesc samplers[2] = {kf3dDefaultSamplerDesc, kf3dDefaultSamplerDesc};
    samplers[1].filter = 8;
    f3dVertexElementDesc decl[2][1] = {{{6, "POSITION", 0}}, {{11, "TEXCOORD", 0}}};
    std::vector<uint8_t> chunks[2];
    for (int i = 0; i < 2; ++i)
    {
        ShaderChunkSpec s;
        s.key[0] = uint32_t(100 + i);
        s.signature = {{"POSITION0", 1, 0, 3}, {"TEXCOORD0", 6, 0, 3}};
        chunks[i] = MakeShaderChunk(s);
    }

    std::atomic<bool> stop{false};
    std::atomic<int> running{kThreads};
    auto work = [&](uint32_t seed, int rounds) {
        for (int r = 0; r < rounds; ++r)
        {
            seed = seed * 1664525u + 1013904223u;
            switch ((seed >> 24) % 4)
            {
            case 0:
            {
                f3dBlendState* b = device->GetBlendState(blends[(seed >> 8) % 3]);
                GpuBlendDesc d;
                b->Platform()->GetDesc(&d);  // must still be whole
                b->Release();
                break;
            }
            case 1:
            {
                f3dSamplerState* s = device->GetSamplerState(samplers[(seed >> 8) % 2]);
                GpuSamplerDesc d;
                s->Platform()->GetDesc(&d);
                s->Release();
                break;
            }
            case 2:
            {
                f3dInputLayout* d = device->GetInputLayout(decl[(seed >> 8) % 2], 1, 1);
                EXPECT_EQ(d->elementCount, 1u);
                d->Release();
                break;
            }
            default:
            {
                const auto& c = chunks[(seed >> 8) % 2];
                f3dShader* s = device->GetShader(c.data(), c.size());
                f3dInputLayout* d0 = device->GetInputLayout(decl[0], 1, 1);
                f3dInputLayout* d1 = device->GetInputLayout(decl[1], 1, 1);
                f3dInputLayout* streams[3] = {d0, d1, nullptr};
                const f3dShaderInputLayout* l = s->GetInputLayout(streams);
                EXPECT_NE(l, nullptr);
                d1->Release();
                d0->Release();
                s->Release();
                break;
            }
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            work(uint32_t(t * 7919 + 1), kRounds);
            running.fetch_sub(1);
        });
    // The owner thread takes and drops its own (its last releases destroy at once) and drains.
    uint32_t seed = 12345;
    while (running.load() != 0)
    {
        work(seed++, 64);
        f3dObject::DrainDeferred();
    }
    for (auto& t : threads)
        t.join();
    stop = true;
    f3dObject::DrainDeferred();

    // Only the device's own defaults remain.
    EXPECT_EQ(device->BlendStateCount(), 2u);
    EXPECT_EQ(device->SamplerStateCount(), 0u);
    EXPECT_EQ(device->InputLayoutCount(), 0u);
    EXPECT_EQ(device->ShaderCount(), 0u);
    EXPECT_EQ(f3dShader::LiveCount(), 0u);
    EXPECT_TRUE(DeferredDeleteList::IsEmpty());
}
