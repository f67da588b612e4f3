// Shared pipeline-state objects of the device's four state caches. A map entry points at its
// object without a reference; the object leaves its map under the state lock when it is retired
// at count 0, so a cache hit never hands out an object that is being destroyed.
#pragma once

#include "kestro/src/platform/gpu/GpuPlatform.h"
#include "render/device/f3dObject.h"

#include <atomic>
#include <cstdint>

class f3dDevice;

class f3dCachedState : public f3dObject
{
public:
    f3dDevice* Device() const { return m_device; }

protected:
    explicit f3dCachedState(f3dDevice* device) : m_device(device) {}
    f3dDevice* m_device;
};

class f3dBlendState final : public f3dCachedState
{
public:
    f3dBlendState(f3dDevice* device, uint64_t key) : f3dCachedState(device), m_key(key) {}
    GpuBlendState* Platform() const { return m_platform; }
    uint64_t Key() const { return m_key; }
    uint8_t alphaToCoverage = 0;
    uint8_t writesColour = 0;

private:
    friend class f3dDevice;
    ~f3dBlendState() override;
    bool Retire() override;
    uint64_t m_key;
    GpuBlendState* m_platform = nullptr;
};

class f3dDepthStencilState final : public f3dCachedState
{
public:
    f3dDepthStencilState(f3dDevice* device, uint64_t key) : f3dCachedState(device), m_key(key) {}
    GpuDepthStencilState* Platform() const { return m_platform; }
    uint64_t Key() const { return m_key; }

private:
    friend class f3dDevice;
    ~f3dDepthStencilState() override;
    bool Retire() override;
    uint64_t m_key;
    GpuDepthStencilState* m_platform = nullptr;
};

class f3dRasterizerState final : public f3dCachedState
{
public:
    f3dRasterizerState(f3dDevice* device, const uint8_t key[12]);
    // Without and with the scissor test.
    GpuRasterizerState* Platform(bool scissor) const { return m_platform[scissor ? 1 : 0]; }
    const uint8_t* Key() const { return m_key; }

private:
    friend class f3dDevice;
    ~f3dRasterizerState() override;
    bool Retire() override;
    uint8_t m_key[12];
    GpuRasterizerState* m_platform[2] = {nullptr, nullptr};
};

class f3dSamplerState final : public f3dCachedState
{
public:
    f3dSamplerState(f3dDevice* device, const uint8_t key[24]);
    GpuSamplerState* Platform() const { return m_platform.load(std::memory_order_acquire); }
    const uint8_t* Key() const { return m_key; }

private:
    friend class f3dDevice;
    ~f3dSamplerState() override;
    bool Retire() override;
    // Contexts bind samplers without a reference: a sampler dies only in a drain, after being
    // cleared from every context's slots.
    void Destroy() override;
    uint8_t m_key[24];
    std::atomic<GpuSamplerState*> m_platform{nullptr};
};
