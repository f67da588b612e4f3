// Drawing many small quads, each placed and coloured by its own 4 KB constant buffer, through the
// platform interface: the constants either go through a dynamic buffer mapped with discard (the
// ring) or through one default buffer updated in the command stream before every draw. The device
// tests check that both give the same pixels; the render benchmark times them against each other.
#pragma once

#include "kestro/src/platform/gpu/GpuPlatform.h"

#include <cstdint>
#include <cstring>
#include <vector>

struct VulkanQuadRig
{
    static constexpr uint32_t kSize = 64;
    static constexpr uint32_t kConstantBytes = 4096;
    GpuDevice* gpu = nullptr;
    GpuContext* context = nullptr;
    GpuShader* vs = nullptr;
    GpuShader* ps = nullptr;
    GpuInputLayout* layout = nullptr;
    GpuBuffer* corners = nullptr;
    GpuBuffer* ring = nullptr;    // dynamic
    GpuBuffer* stream = nullptr;  // default, updated per draw
    GpuTexture2D* target = nullptr;
    GpuTexture2D* readback = nullptr;
    GpuRenderTargetView* rtv = nullptr;
    GpuDepthStencilView* depth = nullptr;  // bound beside the target when set (not owned)
    bool ok = false;

    VulkanQuadRig(GpuDevice* device, GpuContext* ctx, const std::vector<uint32_t>& vsCode,
                  const std::vector<uint32_t>& psCode)
        : gpu(device), context(ctx)
    {
        const GpuInputElementDesc position = {"POSITION", 0, kGpuFormat_R32G32_FLOAT, 0, 0, kGpuInput_PER_VERTEX_DATA, 0};
        // Clockwise in clip space (y up): front-facing under the default rasteriser state.
        const float unit[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
        GpuBufferDesc vb = {sizeof unit, kGpuUsage_IMMUTABLE, kGpuBind_VertexBuffer, 0, 0, 0};
        GpuSubresourceData vbData = {unit, 0, 0};
        GpuBufferDesc dynamic = {kConstantBytes, kGpuUsage_DYNAMIC, kGpuBind_ConstantBuffer, kGpuCpuAccess_Write, 0, 0};
        GpuBufferDesc plain = {kConstantBytes, kGpuUsage_DEFAULT, kGpuBind_ConstantBuffer, 0, 0, 0};
        GpuTexture2DDesc td = {kSize, kSize, 1, 1, kGpuFormat_R8G8B8A8_UNORM, 1, 0, kGpuUsage_DEFAULT, kGpuBind_RenderTarget, 0, 0};
        GpuTexture2DDesc sd = td;
        sd.usage = kGpuUsage_STAGING;
        sd.bindFlags = 0;
        GpuTextureViewDesc view = {kGpuFormat_R8G8B8A8_UNORM};
        ok = GpuSucceeded(gpu->CreateVertexShader(vsCode.data(), vsCode.size() * 4, &vs)) &&
             GpuSucceeded(gpu->CreatePixelShader(psCode.data(), psCode.size() * 4, &ps)) &&
             GpuSucceeded(gpu->CreateInputLayout(&position, 1, vsCode.data(), vsCode.size() * 4, &layout)) &&
             GpuSucceeded(gpu->CreateBuffer(&vb, &vbData, &corners)) &&
             GpuSucceeded(gpu->CreateBuffer(&dynamic, nullptr, &ring)) &&
             GpuSucceeded(gpu->CreateBuffer(&plain, nullptr, &stream)) &&
             GpuSucceeded(gpu->CreateTexture2D(&td, nullptr, &target)) &&
             GpuSucceeded(gpu->CreateTexture2D(&sd, nullptr, &readback)) &&
             GpuSucceeded(gpu->CreateRenderTargetView(target, &view, &rtv));
    }
    ~VulkanQuadRig()
    {
        context->IASetInputLayout(nullptr);
        GpuBuffer* none = nullptr;
        const uint32_t zero = 0;
        context->IASetVertexBuffers(0, 1, &none, &zero, &zero);
        context->VSSetShader(nullptr);
        context->PSSetShader(nullptr);
        context->VSSetConstantBuffers(0, 1, &none);
        context->OMSetRenderTargets(0, nullptr);
        for (GpuObject* o : std::initializer_list<GpuObject*>{rtv, readback, target, stream, ring, corners, layout, ps, vs})
            if (o)
                o->Release();
    }

    // The constants of quad i: a small rectangle on a grid and a colour from the index.
    static void Constants(uint32_t i, float out[8])
    {
        const float cell = 2.0f / 16.0f;
        out[0] = -1.0f + float(i % 16) * cell;
        out[1] = -1.0f + float((i / 16) % 16) * cell;
        out[2] = cell * 0.75f;
        out[3] = cell * 0.75f;
        out[4] = float(i % 7) / 6.0f;
        out[5] = float(i % 11) / 10.0f;
        out[6] = float(i % 13) / 12.0f;
        out[7] = 1.0f;
    }

    // Clears the target and draws `count` quads on `ctx` (the immediate context or a deferred
    // one), the constants through the ring or the command stream.
    bool Draw(GpuContext& ctx, uint32_t count, bool useRing)
    {
        const float black[4] = {0, 0, 0, 1};
        ctx.ClearRenderTarget(target, black);
        const uint32_t stride = 8, offset = 0;
        ctx.IASetInputLayout(layout);
        ctx.IASetVertexBuffers(0, 1, &corners, &stride, &offset);
        ctx.IASetPrimitiveTopology(kGpuTopology_TRIANGLESTRIP);
        ctx.VSSetShader(vs);
        ctx.PSSetShader(ps);
        GpuBuffer* constants = useRing ? ring : stream;
        ctx.VSSetConstantBuffers(0, 1, &constants);
        ctx.OMSetRenderTargets(1, &rtv, depth);
        GpuViewport vp = {0, 0, float(kSize), float(kSize), 0, 1};
        ctx.RSSetViewports(1, &vp);
        uint8_t bytes[kConstantBytes] = {};
        for (uint32_t i = 0; i < count; ++i)
        {
            float c[8];
            Constants(i, c);
            std::memcpy(bytes, c, sizeof c);
            // Both ways carry the whole 4 KB of the quad's constants.
            if (useRing)
            {
                GpuMappedSubresource m;
                if (!GpuSucceeded(ctx.Map(ring, 0, kGpuMap_WRITE_DISCARD, 0, &m)))
                    return false;
                std::memcpy(m.data, bytes, kConstantBytes);
                ctx.Unmap(ring, 0);
            }
            else
                ctx.UpdateSubresource(stream, 0, bytes, 0, 0);
            ctx.Draw(4, 0);
        }
        return true;
    }

    // The target's pixels, read back through the immediate context.
    std::vector<uint8_t> ReadBack()
    {
        context->CopyResource(readback, target);
        GpuMappedSubresource m;
        if (!GpuSucceeded(context->Map(readback, 0, kGpuMap_READ, 0, &m)))
            return {};
        std::vector<uint8_t> pixels(kSize * kSize * 4);
        for (uint32_t y = 0; y < kSize; ++y)
            std::memcpy(pixels.data() + y * kSize * 4, static_cast<uint8_t*>(m.data) + y * m.rowPitch, kSize * 4);
        context->Unmap(readback, 0);
        return pixels;
    }

    std::vector<uint8_t> Run(uint32_t count, bool useRing)
    {
        if (!Draw(*context, count, useRing))
            return {};
        return ReadBack();
    }
};
