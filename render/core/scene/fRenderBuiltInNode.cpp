#include "render/core/scene/fRenderBuiltInNode.h"

#include "kestro/src/core/memory/fMemory.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/device/f3dCachedState.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dStateDescs.h"
#include "render/device/f3dTexture.h"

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
