// Compute binding state: four slot tables of platform objects (each slot holds a reference) whose
// changed range alone is sent before a dispatch. A state works on an existing context's platform
// context, or on a deferred platform context of its own whose recording becomes a command list
// that the owner executes on the immediate context. One thread uses a state.
#pragma once

#include "kestro/src/platform/gpu/GpuPlatform.h"
#include "render/device/f3dObject.h"

#include <cstdint>

class f3dDevice;
class f3dContext;
class f3dView;

template <typename T, uint32_t N>
struct f3dBindingSlots
{
    T* slots[N] = {};
    uint32_t dirtyMin = N;
    uint32_t dirtyMax = 0;

    bool Dirty() const { return dirtyMin <= dirtyMax; }
    void ResetRange() { dirtyMin = N, dirtyMax = 0; }
    void Set(uint32_t slot, T* object)
    {
        if (slot >= N || slots[slot] == object)
            return;
        if (object)
            object->AddRef();
        if (slots[slot])
            slots[slot]->Release();
        slots[slot] = object;
        dirtyMin = slot < dirtyMin ? slot : dirtyMin;
        dirtyMax = slot > dirtyMax ? slot : dirtyMax;
    }
    void Clear()
    {
        for (T*& s : slots)
            GpuSafeRelease(s);
        ResetRange();
    }
};

class f3dComputeState final : public f3dObject
{
public:
    f3dComputeState(f3dDevice* device, f3dContext* context);

    GpuContext* Platform() const { return m_context; }
    GpuCommandList* CommandList() const { return m_commandList; }
    bool HasCommandList() const { return m_hasCommandList; }

    f3dBindingSlots<GpuBuffer, 14> constantBuffers;
    f3dBindingSlots<GpuShaderResourceView, 128> shaderResources;
    f3dBindingSlots<GpuSamplerState, 16> samplers;
    f3dBindingSlots<GpuUnorderedAccessView, 8> unorderedAccess;

    void SetShaderResource(uint32_t slot, f3dView* view);
    void Flush();
    // False when the platform refused the dispatch (the failure is in the device's error list).
    bool Dispatch(uint32_t x, uint32_t y, uint32_t z);
    void CopyView(f3dView* destination, f3dView* source);
    void End();
    // The owner's execution of the last command list on the immediate context.
    void Execute();

private:
    ~f3dComputeState() override;
    f3dDevice* m_device;
    GpuContext* m_context = nullptr;  // one reference
    GpuCommandList* m_commandList = nullptr;
    f3dContext* m_owner = nullptr;
    bool m_hasCommandList = false;
};
