// The device layer on the Vulkan driver (lavapipe in CI), validation layers on: a textured quad
// drawn through the device context with the tests' own SPIR-V, and a compute command list
// recorded on a deferred context. Each test checks that the Vulkan back end ran.
#include "render/device/f3dBuffer.h"
#include "render/device/f3dCachedState.h"
#include "render/device/f3dComputeState.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dInputLayout.h"
#include "render/device/f3dShader.h"
#include "render/device/f3dTexture.h"
#include "tools/effect_writer/ShaderChunkWriter.h"
#include "tests/support/TestPaths.h"

#include "VulkanDeviceFixture.h"

#include <thread>

#if KESTRO_HAVE_VULKAN && defined(KESTRO_TEST_TEXQUAD_VS) && defined(KESTRO_TEST_TEXQUAD_PS) && defined(KESTRO_TEST_FILL_CS)
class f3dContextVulkan : public VulkanDeviceFixture
{
protected:
    f3dShader* Shader(const char* path, uint32_t key, uint16_t stage, uint64_t textures)
    {
        std::vector<uint8_t> chunk;
        std::string error;
        EXPECT_TRUE(EffectWriter::ShaderChunkFromSpirvFile(path, key, stage, textures, chunk, &error)) << error;
        return device->GetShader(chunk.data(), chunk.size());
    }
};

TEST_F(f3dContextVulkan, ATexturedQuadDrawsItsTexelsTintedByADiscardMappedConstantBuffer)
{
    f3dContext* context = device->ImmediateContext();
    f3dShader* vs = Shader(KESTRO_TEST_TEXQUAD_VS, 0x54455856, 0, 0);
    f3dShader* ps = Shader(KESTRO_TEST_TEXQUAD_PS, 0x54455850, 1, 1);
    ASSERT_TRUE(vs && ps);
    f3dVertexElementDesc elements[2] = {{6, "POSITION", 0}, {11, "TEXCOORD", 0}};
    f3dInputLayout* layout = device->GetInputLayout(elements, 2, 1);

    // One quad over the whole target, its corners in the quad index order (0 1 2, 0 2 3).
    const float quad[4][5] = {{-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, -1, 0, 1, 1}, {-1, -1, 0, 0, 1}};
    f3dBuffer* vertices = device->CreateBuffer(0, 4, kf3dBuffer_Vertex | kf3dBuffer_Immutable, 20, quad);
    // 2x2 texels: red, green / blue, white.
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    f3dTextureInitData init = {texels, 8, 16};
    f3dTexture* texture = device->CreateTexture2D(35, 2, 2, 1, 0, 0, 1, &init);
    f3dView* target = device->CreateRenderTarget(35, 4, 4, 0x6);
    f3dSamplerDesc pointDesc = kf3dDefaultSamplerDesc;
    pointDesc.filter = 0;
    pointDesc.addressU = pointDesc.addressV = 2;
    f3dSamplerState* point = device->GetSamplerState(pointDesc);
    ASSERT_TRUE(vertices && vertices->Resource() && texture && texture->Resource() && target && point);

    context->SetRenderTarget(0, target);
    context->SetVertexShader(vs);
    context->SetPixelShader(ps);
    context->SetVertexBuffer(0, vertices, 0, layout);
    context->SetTexture(1, 0, texture);
    context->SetSampler(1, 0, point);
    context->SetConstantBuffers(0, 0, 1);
    // The tint halves red and blue; written through a discard map as the effects do.
    GpuBuffer* constants = context->ConstantBuffer(0, 0);
    ASSERT_NE(constants, nullptr);
    GpuMappedSubresource m;
    ASSERT_EQ(context->Platform()->Map(constants, 0, kGpuMap_WRITE_DISCARD, 0, &m), kGpuOk);
    const float values[8] = {0.5f, 1.0f, 0.5f, 1.0f, 0, 0, 0, 0};
    std::memcpy(m.data, values, sizeof values);
    context->Platform()->Unmap(constants, 0);

    context->Clear(0x1, 0xFF000000u, 0.0f, 0);
    context->Draw(6, 1);

    f3dLockedRect r = target->Lock(0);
    ASSERT_NE(r.data, nullptr);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
        {
            const uint8_t* want = texels + ((y / 2) * 2 + x / 2) * 4;
            const uint8_t* got = static_cast<uint8_t*>(r.data) + y * r.rowPitch + x * 4;
            const float tint[4] = {0.5f, 1.0f, 0.5f, 1.0f};
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(got[c], want[c] * tint[c], 1.5) << x << "," << y << " channel " << c;
        }
    target->Unlock();

    context->UnbindAll();
    for (f3dObject* o : {static_cast<f3dObject*>(point), static_cast<f3dObject*>(target), static_cast<f3dObject*>(texture),
                         static_cast<f3dObject*>(vertices), static_cast<f3dObject*>(layout), static_cast<f3dObject*>(ps),
                         static_cast<f3dObject*>(vs)})
        o->Release();
}

TEST_F(f3dContextVulkan, AComputeCommandListRecordedOnAnotherThreadRunsAndReadsBack)
{
    constexpr uint32_t kCount = 256;
    std::vector<uint32_t> spirv;
    ASSERT_TRUE(EffectWriter::LoadSpirv(KESTRO_TEST_FILL_CS, spirv));
    GpuShader* cs = nullptr;
    ASSERT_EQ(device->PlatformDevice()->CreateComputeShader(spirv.data(), spirv.size() * 4, &cs), kGpuOk);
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
#endif
