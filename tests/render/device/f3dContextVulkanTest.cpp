// The device layer on the Vulkan driver (lavapipe in CI), validation layers on: a textured quad
// drawn through the device context with the tests' own SPIR-V, a compute command list recorded
// on a deferred context, and compute pipelines shared by repeated dispatches. Each test checks
// that the Vulkan back end ran.
#include "render/device/f3dBuffer.h"
#include "render/device/f3dCachedState.h"
#include "render/device/f3dComputeState.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dInputLayout.h"
#include "render/device/f3dQuery.h"
#include "render/device/f3dShader.h"
#include "render/device/f3dTexture.h"
#include "tools/effect_writer/ShaderChunkWriter.h"
#include "tests/support/TestPaths.h"

#include "VulkanDeviceFixture.h"

#include <cstring>
#include <thread>

#if KESTRO_HAVE_VULKAN && defined(KESTRO_TEST_TEXQUAD_VS) && defined(KESTRO_TEST_TEXQUAD_PS) && defined(KESTRO_TEST_FILL_CS)
class f3dContextVulkan : public VulkanDeviceFixture
{
protected:
    // The newer lavapipe cases run in the default build only; sanitizer builds cover the device
    // layer on the recording back end.
    static bool SanitizedBuild()
    {
#if defined(KESTRO_ASAN) || defined(KESTRO_TSAN)
        return true;
#else
        return false;
#endif
    }
    // A compute shader of the tests' SPIR-V on the platform device; null when it does not load.
    GpuShader* ComputeShader(const char* path)
    {
        std::vector<uint32_t> spirv;
        if (!EffectWriter::LoadSpirv(path, spirv))
            return nullptr;
        GpuShader* cs = nullptr;
        EXPECT_EQ(device->PlatformDevice()->CreateComputeShader(spirv.data(), spirv.size() * 4, &cs), kGpuOk) << path;
        return cs;
    }
    f3dShader* Shader(const char* path, uint32_t key, uint16_t stage, uint64_t textures)
    {
        std::vector<uint8_t> chunk;
        std::string error;
        EXPECT_TRUE(EffectWriter::ShaderChunkFromSpirvFile(path, key, stage, textures, chunk, &error)) << error;
        return device->GetShader(chunk.data(), chunk.size());
    }
    // A 4x4 target with the textured quad bound: the tests' shaders, one quad over the whole
    // target (its corners in the quad index order 0 1 2, 0 2 3), the texture of `width` x
    // `height` RGBA texels through a point sampler, the tint and offset in constant buffer 0.
    struct TexturedQuad
    {
        f3dShader* vs = nullptr;
        f3dShader* ps = nullptr;
        f3dInputLayout* layout = nullptr;
        f3dBuffer* vertices = nullptr;
        f3dTexture* texture = nullptr;
        f3dView* target = nullptr;
        f3dSamplerState* point = nullptr;
    };
    bool BindTexturedQuad(TexturedQuad& q, const uint8_t* texels, uint16_t width, uint16_t height)
    {
        f3dContext* context = device->ImmediateContext();
        q.vs = Shader(KESTRO_TEST_TEXQUAD_VS, 0x54455856, 0, 0);
        q.ps = Shader(KESTRO_TEST_TEXQUAD_PS, 0x54455850, 1, 1);
        f3dVertexElementDesc elements[2] = {{6, "POSITION", 0}, {11, "TEXCOORD", 0}};
        q.layout = device->GetInputLayout(elements, 2, 1);
        const float quad[4][5] = {{-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, -1, 0, 1, 1}, {-1, -1, 0, 0, 1}};
        q.vertices = device->CreateBuffer(0, 4, kf3dBuffer_Vertex | kf3dBuffer_Immutable, 20, quad);
        f3dTextureInitData init = {texels, uint32_t(width) * 4, uint32_t(width) * height * 4};
        q.texture = device->CreateTexture2D(35, width, height, 1, 0, 0, 1, &init);
        q.target = device->CreateRenderTarget(35, 4, 4, 0x6);
        f3dSamplerDesc pointDesc = kf3dDefaultSamplerDesc;
        pointDesc.filter = 0;
        pointDesc.addressU = pointDesc.addressV = 2;
        q.point = device->GetSamplerState(pointDesc);
        if (!q.vs || !q.ps || !q.vertices || !q.vertices->Resource() || !q.texture || !q.texture->Resource() ||
            !q.target || !q.point)
            return false;
        context->SetRenderTarget(0, q.target);
        context->SetVertexShader(q.vs);
        context->SetPixelShader(q.ps);
        context->SetVertexBuffer(0, q.vertices, 0, q.layout);
        context->SetTexture(1, 0, q.texture);
        context->SetSampler(1, 0, q.point);
        context->SetConstantBuffers(0, 0, 1);
        return true;
    }
    // Tint and offset (clip space) through a discard map of constant buffer 0, as the effects write it.
    void SetQuadConstants(const float tint[4], float xOffset)
    {
        f3dContext* context = device->ImmediateContext();
        GpuBuffer* constants = context->ConstantBuffer(0, 0);
        ASSERT_NE(constants, nullptr);
        GpuMappedSubresource m;
        ASSERT_EQ(context->Platform()->Map(constants, 0, kGpuMap_WRITE_DISCARD, 0, &m), kGpuOk);
        const float values[8] = {tint[0], tint[1], tint[2], tint[3], xOffset, 0, 0, 0};
        std::memcpy(m.data, values, sizeof values);
        context->Platform()->Unmap(constants, 0);
    }
    void Release(TexturedQuad& q)
    {
        device->ImmediateContext()->UnbindAll();
        for (f3dObject* o : {static_cast<f3dObject*>(q.point), static_cast<f3dObject*>(q.target),
                             static_cast<f3dObject*>(q.texture), static_cast<f3dObject*>(q.vertices),
                             static_cast<f3dObject*>(q.layout), static_cast<f3dObject*>(q.ps), static_cast<f3dObject*>(q.vs)})
            if (o)
                o->Release();
    }
};

TEST_F(f3dContextVulkan, ATexturedQuadDrawsItsTexelsTintedByADiscardMappedConstantBuffer)
{
    f3dContext* context = device->ImmediateContext();
    // 2x2 texels: red, green / blue, white.
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    TexturedQuad q;
    ASSERT_TRUE(BindTexturedQuad(q, texels, 2, 2));
    // The tint halves red and blue.
    const float tint[4] = {0.5f, 1.0f, 0.5f, 1.0f};
    SetQuadConstants(tint, 0.0f);

    context->Clear(0x1, 0xFF000000u, 0.0f, 0);
    context->Draw(6, 1);

    f3dLockedRect r = q.target->Lock(0);
    ASSERT_NE(r.data, nullptr);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
        {
            const uint8_t* want = texels + ((y / 2) * 2 + x / 2) * 4;
            const uint8_t* got = static_cast<uint8_t*>(r.data) + y * r.rowPitch + x * 4;
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(got[c], want[c] * tint[c], 1.5) << x << "," << y << " channel " << c;
        }
    q.target->Unlock();
    Release(q);
}

// Shaders and an input layout made again from the same code and elements, after the first ones
// were released (an effect loaded once more, as a movie's conversion effect is for each play),
// draw with the pipeline the first ones made, and draw the same texels.
TEST_F(f3dContextVulkan, ShadersAndLayoutMadeAgainFromTheSameCodeDrawWithTheirFirstPipeline)
{
    if (SanitizedBuild())
        GTEST_SKIP() << "lavapipe cases run in the default build";
    f3dContext* context = device->ImmediateContext();
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    const float tint[4] = {1.0f, 0.5f, 1.0f, 1.0f};
    uint64_t made[2] = {};
    for (int load = 0; load < 2; ++load)
    {
        TexturedQuad q;
        ASSERT_TRUE(BindTexturedQuad(q, texels, 2, 2)) << "load " << load;
        SetQuadConstants(tint, 0.0f);
        const uint64_t before = GpuVulkan::GraphicsPipelinesMade();
        context->Clear(0x1, 0xFF000000u, 0.0f, 0);
        context->Draw(6, 1);
        f3dLockedRect r = q.target->Lock(0);
        ASSERT_NE(r.data, nullptr);
        made[load] = GpuVulkan::GraphicsPipelinesMade() - before;
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
            {
                const uint8_t* want = texels + ((y / 2) * 2 + x / 2) * 4;
                const uint8_t* got = static_cast<uint8_t*>(r.data) + y * r.rowPitch + x * 4;
                for (int c = 0; c < 4; ++c)
                    EXPECT_NEAR(got[c], want[c] * tint[c], 1.5) << "load " << load << ", " << x << "," << y << " channel " << c;
            }
        q.target->Unlock();
        Release(q);
    }
    EXPECT_LE(made[0], 1u) << "an earlier case may have made the quad's pipeline";
    EXPECT_EQ(made[1], 0u) << "the shaders and layout made again made a pipeline of their own";
}

// Clears and draws into one target land in the order they were made: a clear holds wherever the
// next draw does not reach and covers the draws before it, and a read-back (a copy, then a map of
// its staging texture) waits for what was recorded before it.
TEST_F(f3dContextVulkan, AClearHoldsWhereTheNextDrawDoesNotReachAndFollowsTheDrawsBeforeIt)
{
    f3dContext* context = device->ImmediateContext();
    // One opaque grey texel: a drawn pixel reads (90, 90, 90, 255).
    const uint8_t texel[4] = {90, 90, 90, 255};
    TexturedQuad q;
    ASSERT_TRUE(BindTexturedQuad(q, texel, 1, 1));
    const float white[4] = {1, 1, 1, 1};
    // The quad moved right by xOffset of clip space: 1 covers the target's right half only.
    auto draw = [&](float xOffset) {
        SetQuadConstants(white, xOffset);
        context->Draw(6, 1);
    };
    // Columns below `drawnFrom` hold the clear colour (r, g, b, a), the others the texel.
    auto expect = [&](const char* step, const uint8_t* cleared, uint32_t drawnFrom) {
        f3dLockedRect r = q.target->Lock(0);
        ASSERT_NE(r.data, nullptr) << step;
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                for (int c = 0; c < 4; ++c)
                    EXPECT_NEAR(static_cast<uint8_t*>(r.data)[y * r.rowPitch + x * 4 + c],
                                x < drawnFrom ? cleared[c] : texel[c], 1)
                        << step << ": " << x << "," << y << " channel " << c;
        q.target->Unlock();
    };
    const uint8_t blue[4] = {0x20, 0x40, 0xC0, 0xFF}, orange[4] = {0xF0, 0x80, 0x10, 0xFF};

    context->Clear(0x1, 0xFF2040C0u, 0.0f, 0);
    draw(1.0f);
    expect("a clear, then a draw over the right half", blue, 2);

    context->Clear(0x1, 0xFFF08010u, 0.0f, 0);
    expect("a clear read back with no draw after it", orange, 4);

    draw(0.0f);
    context->Clear(0x1, 0xFF2040C0u, 0.0f, 0);
    context->Clear(0x1, 0xFFF08010u, 0.0f, 0);
    draw(1.0f);
    expect("a draw over everything, two clears, a draw over the right half", orange, 2);
    Release(q);
}

TEST_F(f3dContextVulkan, AComputeCommandListRecordedOnAnotherThreadRunsAndReadsBack)
{
    constexpr uint32_t kCount = 256;
    GpuShader* cs = ComputeShader(KESTRO_TEST_FILL_CS);
    ASSERT_NE(cs, nullptr);
    f3dBuffer* output = device->CreateBuffer(0, kCount, kf3dBuffer_UnorderedAccess | kf3dBuffer_Structured, 4, nullptr);
    f3dBuffer* readback =
        device->CreateBuffer(0, kCount, kf3dBuffer_Staging | kf3dBuffer_CpuWrite | kf3dBuffer_CpuRead, 4, nullptr);
    ASSERT_TRUE(output && output->Resource() && readback && readback->Resource());
    f3dUnorderedAccessView* uav = f3dBuffer::CreateUnorderedAccessView(device, output, 0, int32_t(kCount));
    ASSERT_TRUE(uav && uav->Platform());

    // Recorded on a worker thread on a spare deferred context, executed by the render thread.
    f3dComputeState* state = nullptr;
    std::thread([&] {
        state = device->CreateComputeState(nullptr);
        state->Platform()->CSSetShader(cs);
        state->unorderedAccess.Set(0, uav->Platform());
        state->Dispatch(kCount / 64, 1, 1);
        state->Platform()->CopyResource(readback->Resource()->buffer, output->Resource()->buffer);
        state->End();
    }).join();
    ASSERT_TRUE(state->HasCommandList());
    ASSERT_NE(state->CommandList(), nullptr);
    state->Execute();

    GpuMappedSubresource m;
    ASSERT_EQ(device->PlatformContext()->Map(readback->Resource()->buffer, 0, kGpuMap_READ, 0, &m), kGpuOk);
    for (uint32_t i = 0; i < kCount; ++i)
        ASSERT_EQ(static_cast<uint32_t*>(m.data)[i], 2 * i + 1) << i;
    device->PlatformContext()->Unmap(readback->Resource()->buffer, 0);
    device->PlatformContext()->CSSetShader(nullptr);
    GpuUnorderedAccessView* none = nullptr;
    device->PlatformContext()->CSSetUnorderedAccessViews(0, 1, &none);

    state->Release();
    uav->Release();
    readback->Release();
    output->Release();
    cs->Release();
}

// Dispatches of one shader over views of the same kinds share one pipeline: a thousand make one,
// a constant buffer bound beside the view (another binding shape) makes a second, a shader made
// again from the same code makes none, and each still writes what the shader writes. A dispatch without a shader fails, and the device records it.
TEST_F(f3dContextVulkan, RepeatedDispatchesOfAShaderAndBindingShapeShareOnePipeline)
{
    if (SanitizedBuild())
        GTEST_SKIP() << "lavapipe cases run in the default build";
    constexpr uint32_t kCount = 256;
    GpuShader* cs = ComputeShader(KESTRO_TEST_FILL_CS);
    ASSERT_NE(cs, nullptr);
    f3dBuffer* output = device->CreateBuffer(0, kCount, kf3dBuffer_UnorderedAccess | kf3dBuffer_Structured, 4, nullptr);
    f3dBuffer* readback =
        device->CreateBuffer(0, kCount, kf3dBuffer_Staging | kf3dBuffer_CpuWrite | kf3dBuffer_CpuRead, 4, nullptr);
    const uint32_t unused[4] = {};
    f3dBuffer* constants = device->CreateBuffer(0, 4, kf3dBuffer_Constant, 4, unused);
    ASSERT_TRUE(output && output->Resource() && readback && readback->Resource() && constants && constants->Resource());
    f3dUnorderedAccessView* uav = f3dBuffer::CreateUnorderedAccessView(device, output, 0, int32_t(kCount));
    ASSERT_TRUE(uav && uav->Platform());
    GpuContext* c = device->PlatformContext();
    f3dComputeState* state = device->CreateComputeState(device->ImmediateContext());
    ASSERT_NE(state, nullptr);
    auto expectFilled = [&](const char* step) {
        c->CopyResource(readback->Resource()->buffer, output->Resource()->buffer);
        GpuMappedSubresource m;
        ASSERT_EQ(c->Map(readback->Resource()->buffer, 0, kGpuMap_READ, 0, &m), kGpuOk) << step;
        for (uint32_t i = 0; i < kCount; ++i)
            ASSERT_EQ(static_cast<uint32_t*>(m.data)[i], 2 * i + 1) << step << ": " << i;
        c->Unmap(readback->Resource()->buffer, 0);
    };

    const uint64_t before = GpuVulkan::ComputePipelinesMade();
    state->Platform()->CSSetShader(cs);
    state->unorderedAccess.Set(0, uav->Platform());
    uint32_t ran = 0;
    for (int i = 0; i < 1000; ++i)
        ran += state->Dispatch(kCount / 64, 1, 1) ? 1 : 0;
    EXPECT_EQ(ran, 1000u);
    EXPECT_EQ(GpuVulkan::ComputePipelinesMade() - before, 1u);
    expectFilled("a thousand dispatches");

    state->constantBuffers.Set(0, constants->Resource()->buffer);
    EXPECT_TRUE(state->Dispatch(kCount / 64, 1, 1));
    EXPECT_TRUE(state->Dispatch(kCount / 64, 1, 1));
    EXPECT_EQ(GpuVulkan::ComputePipelinesMade() - before, 2u) << "a constant buffer beside the view";
    expectFilled("with a constant buffer bound");

    // A shader made again from the same code (an effect loaded again) dispatches with that pipeline.
    GpuShader* again = ComputeShader(KESTRO_TEST_FILL_CS);
    ASSERT_NE(again, nullptr);
    state->Platform()->CSSetShader(again);
    EXPECT_TRUE(state->Dispatch(kCount / 64, 1, 1));
    EXPECT_EQ(GpuVulkan::ComputePipelinesMade() - before, 2u) << "the same code again";
    expectFilled("with the shader made again");
    again->Release();

    const uint32_t failures = device->RecordedFailures();
    state->Platform()->CSSetShader(nullptr);
    EXPECT_FALSE(state->Dispatch(kCount / 64, 1, 1));
    EXPECT_EQ(device->RecordedFailures(), failures + 1);

    state->End();
    state->Release();
    c->ClearState();
    for (f3dObject* o : {static_cast<f3dObject*>(uav), static_cast<f3dObject*>(constants),
                         static_cast<f3dObject*>(readback), static_cast<f3dObject*>(output)})
        o->Release();
    cs->Release();
}

// Occlusion queries count the samples the draws between Begin and End wrote, across a flush in
// between too; an End without a Begin, and a query without draws, count none.
TEST_F(f3dContextVulkan, OcclusionQueriesCountTheSamplesOfTheirDraws)
{
    if (SanitizedBuild())
        GTEST_SKIP() << "lavapipe cases run in the default build";
    ASSERT_TRUE(device->Caps().supportedQueries & 2u);
    f3dContext* context = device->ImmediateContext();
    const uint8_t texels[4] = {255, 255, 255, 255};
    TexturedQuad q;
    ASSERT_TRUE(BindTexturedQuad(q, texels, 1, 1));
    const float tint[4] = {1, 1, 1, 1};
    SetQuadConstants(tint, 0.0f);
    f3dQuery* query = new f3dQuery(device, 1);
    ASSERT_NE(query->Platform(), nullptr);
    auto result = [&]() {
        device->PlatformContext()->Flush();
        uint64_t samples = ~0ull;
        EXPECT_EQ(query->GetResult(&samples), f3dQuery::kReady);
        return samples;
    };
    query->End();
    EXPECT_EQ(result(), 0u) << "an End without a Begin";

    query->Begin();
    context->Draw(6, 1);
    device->PlatformContext()->Flush();
    context->Draw(6, 1);
    query->End();
    EXPECT_EQ(result(), 32u) << "two draws over a 4x4 target, a flush between them";

    query->Begin();
    query->End();
    EXPECT_EQ(result(), 0u) << "no draws";
    // A query released while it counts ends with the next submission (validation stays quiet).
    query->Begin();
    context->Draw(6, 1);
    query->Release();
    device->PlatformContext()->Flush();
    context->Draw(6, 1);
    device->PlatformContext()->Flush();
    Release(q);
}

#if defined(KESTRO_TEST_BINDINGS_CS)
// A dispatch reads its constant buffer, a texture through a sampler and a structured buffer, all
// bound on the compute stage, and writes its unordered-access view.
TEST_F(f3dContextVulkan, ComputeDispatchesReadTheirConstantBuffersShaderResourcesAndSamplers)
{
    if (SanitizedBuild())
        GTEST_SKIP() << "lavapipe cases run in the default build";
    constexpr uint32_t kCount = 16;
    GpuShader* cs = ComputeShader(KESTRO_TEST_BINDINGS_CS);
    ASSERT_NE(cs, nullptr);
    uint8_t texels[kCount * 4] = {};
    uint32_t inputs[kCount];
    for (uint32_t i = 0; i < kCount; ++i)
    {
        texels[i * 4] = uint8_t(3 * i);
        inputs[i] = 1000 * i;
    }
    f3dTextureInitData init = {texels, 16, 64};
    f3dTexture* texture = device->CreateTexture2D(35, 4, 4, 1, 0, 0, 1, &init);
    const uint32_t add[4] = {7, 0, 0, 0};
    f3dBuffer* constants = device->CreateBuffer(0, 4, kf3dBuffer_Constant, 4, add);
    f3dBuffer* input = device->CreateBuffer(0, kCount, kf3dBuffer_Structured, 4, inputs);
    f3dBuffer* output = device->CreateBuffer(0, kCount, kf3dBuffer_UnorderedAccess | kf3dBuffer_Structured, 4, nullptr);
    f3dBuffer* readback =
        device->CreateBuffer(0, kCount, kf3dBuffer_Staging | kf3dBuffer_CpuWrite | kf3dBuffer_CpuRead, 4, nullptr);
    f3dSamplerDesc pointDesc = kf3dDefaultSamplerDesc;
    pointDesc.filter = 0;
    f3dSamplerState* point = device->GetSamplerState(pointDesc);
    ASSERT_TRUE(texture && texture->Resource() && constants && constants->Resource() && input && input->Resource() &&
                input->Resource()->view && output && readback && point && point->Platform());
    f3dUnorderedAccessView* uav = f3dBuffer::CreateUnorderedAccessView(device, output, 0, int32_t(kCount));
    ASSERT_TRUE(uav && uav->Platform());

    GpuContext* c = device->PlatformContext();
    c->CSSetShader(cs);
    GpuBuffer* cb = constants->Resource()->buffer;
    c->CSSetConstantBuffers(0, 1, &cb);
    GpuShaderResourceView* views[2] = {texture->Resource()->view, input->Resource()->view};
    c->CSSetShaderResources(0, 2, views);
    GpuSamplerState* sampler = point->Platform();
    c->CSSetSamplers(0, 1, &sampler);
    GpuUnorderedAccessView* u = uav->Platform();
    c->CSSetUnorderedAccessViews(0, 1, &u);
    c->Dispatch(1, 1, 1);
    c->CopyResource(readback->Resource()->buffer, output->Resource()->buffer);
    GpuMappedSubresource m;
    ASSERT_EQ(c->Map(readback->Resource()->buffer, 0, kGpuMap_READ, 0, &m), kGpuOk);
    for (uint32_t i = 0; i < kCount; ++i)
        EXPECT_EQ(static_cast<uint32_t*>(m.data)[i], 3 * i + 7 + 1000 * i) << i;
    c->Unmap(readback->Resource()->buffer, 0);
    c->ClearState();

    for (f3dObject* o : {static_cast<f3dObject*>(uav), static_cast<f3dObject*>(point), static_cast<f3dObject*>(readback),
                         static_cast<f3dObject*>(output), static_cast<f3dObject*>(input),
                         static_cast<f3dObject*>(constants), static_cast<f3dObject*>(texture)})
        o->Release();
    cs->Release();
}
#endif

#if defined(KESTRO_TEST_SLICES_CS)
// The unordered-access view of a 2D array texture covers all its slices: a dispatch writes each,
// and each slice's view reads back what was written there.
TEST_F(f3dContextVulkan, TextureUnorderedAccessViewsCoverEveryArraySlice)
{
    if (SanitizedBuild())
        GTEST_SKIP() << "lavapipe cases run in the default build";
    GpuShader* cs = ComputeShader(KESTRO_TEST_SLICES_CS);
    ASSERT_NE(cs, nullptr);
    f3dTexture* t = device->CreateTexture2D(35, 4, 4, 1, kf3dTexture_UnorderedAccess, 0, 3, nullptr);
    f3dUnorderedAccessView* uav = f3dTexture::CreateUnorderedAccessView(device, t, 0, 35);
    ASSERT_TRUE(uav && uav->Platform());
    GpuContext* c = device->PlatformContext();
    c->CSSetShader(cs);
    GpuUnorderedAccessView* u = uav->Platform();
    c->CSSetUnorderedAccessViews(0, 1, &u);
    c->Dispatch(1, 1, 3);
    c->ClearState();
    for (uint16_t slice = 0; slice < 3; ++slice)
    {
        f3dView* view = t->GetRenderTargetView(slice, 0);
        f3dLockedRect r = view->Lock(0);
        ASSERT_NE(r.data, nullptr) << slice;
        const uint8_t want[4] = {uint8_t(slice * 64), 128, 255, 255};
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                for (int k = 0; k < 4; ++k)
                    EXPECT_NEAR(static_cast<uint8_t*>(r.data)[y * r.rowPitch + x * 4 + k], want[k], 1.5)
                        << "slice " << slice << " texel " << x << "," << y;
        view->Unlock();
        view->Release();
    }
    uav->Release();
    t->Release();
    cs->Release();
}
#endif
#endif
