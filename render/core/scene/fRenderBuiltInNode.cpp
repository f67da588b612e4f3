#include "render/core/scene/fRenderBuiltInNode.h"

#include "kestro/src/core/memory/fMemory.h"
#include "render/core/fRenderParameterValues.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dCachedState.h"
#include "render/device/f3dComputeState.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dStateDescs.h"
#include "render/device/f3dTexture.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace
{
f3dSamplerState* BuiltInDefaultSampler(f3dDevice* device)
{
    return device ? device->GetSamplerState(kf3dDefaultSamplerDesc) : nullptr;
}
}  // namespace

fRenderBuiltInNode::fRenderBuiltInNode(fRenderPipeline* pipeline, fRenderTargetPool* targetPool, uint32_t parameterCount,
                                       uint32_t targetCount, uint32_t maxLevel)
    : fRenderParameterObject(parameterCount), pipeline(pipeline), targetPool(targetPool),
      device(pipeline ? pipeline->Device() : nullptr), targetCount(targetCount), maxLevel(maxLevel)
{
    targetNames = static_cast<SymbolHandle*>(MemAllocAligned(16, sizeof(SymbolHandle) * (targetCount + 1)));
    for (uint32_t i = 0; i < targetCount; ++i)
        new (&targetNames[i]) SymbolHandle();
    if (device)
        device->AddRef();
    defaultSampler = BuiltInDefaultSampler(device);
}

fRenderBuiltInNode::~fRenderBuiltInNode()
{
    flags |= kReleased;
    outputTarget = secondTarget = nullptr;
    for (uint32_t i = targetCount; i-- > 0;)
        targetNames[i].~SymbolHandle();
    MemFree(targetNames);
    if (defaultSampler)
        defaultSampler->Release();
    if (device)
        device->Release();
    inputs.Clear();
}

void fRenderBuiltInNode::ResolveTargets()
{
    if (colourInput)
    {
        if (const f3dTexture* t = colourInput->Texture())
        {
            width = t->Width();
            height = t->Height();
            format = t->Format();
        }
        return;
    }
    if (!outputTarget || outputTarget->IsValid() != 1)
        return;
    if (f3dView* v = outputTarget->GetRenderTargetView(0))
    {
        width = v->Width();
        height = v->Height();
        format = v->Format();
    }
}

uint32_t fRenderBuiltInNode::InvalidateTargets()
{
    flags |= kReleased;
    outputTarget = secondTarget = nullptr;
    colourInput = depthInput = nullptr;
    return 0;
}

void fRenderBuiltInNode::PrepareResources()
{
    for (fTargetBinder* b : {outputTarget, secondTarget})
        if (b && b->IsValid() == 1)
            b->GetRenderTargetView(0);
    if (targetPool)
        targetPool->RealiseTextures();
}

void fRenderBuiltInNode::SetLevel(uint32_t requested, bool notify)
{
    if (notify)
    {
        if (requested && !level)
        {
            OnLevelRaised();
        }
        else if (!requested && level)
        {
            OnLevelDropped();
            if (flags & kEnabled)
                OnDisabled();
            flags &= ~kEnabled;
            level = 0;
            return;
        }
        else if (requested != level)
        {
            OnLevelChanged();
        }
    }
    if (requested)
    {
        if (!(flags & kEnabled))
            OnEnabled();
        flags |= kEnabled;
    }
    else
    {
        if (flags & kEnabled)
            OnDisabled();
        flags &= ~kEnabled;
    }
    level = requested;
}

void fRenderBuiltInNode::SetInput(const fStringA& name, void* value) { inputs[name.ToLower()] = value; }

void* fRenderBuiltInNode::FindInput(const fStringA& name) const
{
    void* const* v = inputs.Find(name.ToLower());
    return v ? *v : nullptr;
}

void fRenderBuiltInNode::CollectTweakLabels(fArray<fStringA>* labels) const
{
    static const char* const kComponents[4] = {"X", "Y", "Z", "W"};
    for (uint32_t i = 0; i < GetSlotCount(); ++i)
    {
        const fRenderParameter* p = FindParameter(GetSlot(i));
        if (!p || !HasTweakEntry(i))
            continue;
        const fStringA& name = p->GetShortName();
        uint32_t components = 0;
        if (dynamic_cast<const fRenderParameterVector2*>(p))
            components = 2;
        else if (dynamic_cast<const fRenderParameterVector3*>(p))
            components = 3;
        else if (dynamic_cast<const fRenderParameterVector4*>(p) || dynamic_cast<const fRenderParameterColour*>(p))
            components = 4;
        const auto* floats = dynamic_cast<const fRenderParameterFloatArray*>(p);
        const auto* uints = dynamic_cast<const fRenderParameterUIntArray*>(p);
        if (const uint32_t elements = floats ? floats->GetCount() : uints ? uints->GetCount() : 0)
        {
            for (uint32_t e = 0; e < elements; ++e)
            {
                char text[96];
                std::snprintf(text, sizeof text, "%s %u", name.CStr(), e);
                labels->PushBack(fStringA(text));
            }
        }
        else if (components)
        {
            for (uint32_t c = 0; c < components; ++c)
                labels->PushBack(fStringA(kComponents[c]));
        }
        else
            labels->PushBack(TweakLabel(i) ? fStringA(TweakLabel(i)) : name);
    }
}

void fRenderBuiltInNode::DescribeTweaks(const char* displayName)
{
    SetName(fStringA(displayName));
    fArray<fStringA> entries;
    entries.PushBack(fStringA("Dump Parameters"));
    CollectTweakLabels(&entries);
}

f3dComputeState* fRenderBuiltInNode::BeginCompute(fRenderContext* context) const
{
    if (!device)
        return nullptr;
    f3dContext* dc = context && context->DeviceContext() ? context->DeviceContext() : f3dContext::GetCurrent();
    return device->CreateComputeState(dc);
}

void fRenderBuiltInNode::EndCompute(f3dComputeState* state)
{
    if (!state)
        return;
    state->End();
    if (state->HasCommandList())
        state->Execute();
    state->Release();
}

GpuShader* fRenderBuiltInNode::CreateComputeShader(const unsigned char* code, size_t size) const
{
    if (!device || device->Caps().computeLevel == 0 || !code || size == 0)
        return nullptr;
    GpuShader* shader = nullptr;
    const GpuResult r = device->PlatformDevice()->CreateComputeShader(code, size, &shader);
    if (!f3dDevice::CheckResult(r, device->PlatformDevice()))
    {
        GpuSafeRelease(shader);
        return nullptr;
    }
    return shader;
}

f3dBuffer* fRenderBuiltInNode::CreateConstantBuffer(uint32_t bytes) const
{
    if (!device)
        return nullptr;
    return device->CreateBuffer(0, 1, kf3dBuffer_Constant | kf3dBuffer_CpuWrite, uint16_t((bytes + 15) & ~15u), nullptr);
}

void fRenderBuiltInNode::WriteConstants(f3dBuffer* buffer, const void* bytes, uint32_t count)
{
    // A failed lock keeps the previous contents for this frame.
    if (void* at = buffer ? buffer->Lock(1) : nullptr)
    {
        std::memcpy(at, bytes, count);
        buffer->Unlock();
    }
}

f3dView* fRenderBuiltInNode::TargetView(const SymbolHandle& name, uint32_t mip) const
{
    if (!targetPool || name.IsNull() || !targetPool->HasTarget(name))
        return nullptr;
    // A copy, not the declaration itself: the copy counts a use, which keeps the slot (and the
    // texture it holds) out of the pool's idle sweep while the node reads it every frame.
    const fRenderTargetHandle h = targetPool->GetHandle(name);
    return h.IsBound() ? targetPool->GetRenderTargetView(h.slot, mip) : nullptr;
}

f3dUnorderedAccessView* fRenderBuiltInNode::TargetUav(const SymbolHandle& name, uint32_t mip) const
{
    if (!targetPool || name.IsNull() || !targetPool->HasTarget(name))
        return nullptr;
    const fRenderTargetHandle h = targetPool->GetHandle(name);  // counts a use, as above
    return h.IsBound() ? targetPool->GetUnorderedAccessView(h.slot, mip) : nullptr;
}

SymbolHandle fRenderBuiltInNode::DeclareEffectTarget(const char* name, uint32_t w, uint32_t h, uint32_t fmt,
                                                     uint32_t mips) const
{
    if (!targetPool)
        return SymbolHandle();
    return targetPool->DeclareTarget(name, w, h, fmt, kf3dTexture_UnorderedAccess | kf3dTexture_ShaderResource, mips, 0, 1);
}

void fRenderBuiltInNode::RemoveTarget(SymbolHandle& name) const
{
    if (targetPool && !name.IsNull() && targetPool->HasTarget(name))
        targetPool->RemoveTarget(name);
    name = SymbolHandle();
}

void fRenderBuiltInNode::SwapPair()
{
    if (!pair || !pair->pool)
        return;
    pair->pool->SwapTargets(pair->input, pair->output);
    ++swaps;
}

void fRenderBuiltInNode::SetComputeShader(f3dComputeState* state, GpuShader* shader)
{
    if (state && state->Platform())
        state->Platform()->CSSetShader(shader);
}

void fRenderBuiltInNode::RegisterParameter(uint32_t slot, fRenderParameter* parameter)
{
    if (!parameter)
        return;
    const SymbolHandle name = parameter->GetName();
    if (AddParameter(parameter) && slot < GetSlotCount())
        SetSlot(slot, name);
}

float fRenderBuiltInNode::FloatAt(uint32_t slot) const
{
    const auto* p = dynamic_cast<const fRenderParameterFloat*>(FindParameter(slot));
    return p ? p->GetValue() : 0.0f;
}

uint32_t fRenderBuiltInNode::UIntAt(uint32_t slot) const
{
    const auto* p = dynamic_cast<const fRenderParameterUInt*>(FindParameter(slot));
    return p ? p->GetValue() : 0u;
}

bool fRenderBuiltInNode::BoolAt(uint32_t slot) const
{
    const auto* p = dynamic_cast<const fRenderParameterBool*>(FindParameter(slot));
    return p && p->GetValue() != 0;
}

fRenderParameterVec4 fRenderBuiltInNode::VectorAt(uint32_t slot) const
{
    const fRenderParameter* p = FindParameter(slot);
    if (const auto* v = dynamic_cast<const fRenderParameterVector3*>(p))
        return v->GetValue();
    if (const auto* v = dynamic_cast<const fRenderParameterVector4*>(p))
        return v->GetValue();
    return {};
}

float fRenderBuiltInNode::FloatArrayAt(uint32_t slot, uint32_t element) const
{
    const auto* p = dynamic_cast<const fRenderParameterFloatArray*>(FindParameter(slot));
    return p && element < p->GetCount() ? p->Get(element) : 0.0f;
}

void fRenderBuiltInNode::EndEffectPasses(f3dComputeState* state)
{
    state->Flush();
    EndCompute(state);
    ++framesRun;
    SwapPair();
}

fRenderDeviceNode::fRenderDeviceNode(f3dDevice* device) : device(device)
{
    if (device)
        device->AddRef();
    defaultSampler = BuiltInDefaultSampler(device);
}

fRenderDeviceNode::~fRenderDeviceNode()
{
    if (defaultSampler)
        defaultSampler->Release();
    if (device)
        device->Release();
}
