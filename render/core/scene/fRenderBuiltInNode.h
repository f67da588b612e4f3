// The base of a view's full-screen effect nodes: a render node with a parameter object, the
// view's target pool, declared target names, two target binders wired by the view's frame graph,
// named inputs and a quality level whose changes drop, raise or change the node's targets.
// fRenderDeviceNode is the plain sibling that only holds the device and its default sampler.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "render/core/fRenderParameterObject.h"
#include "render/core/scene/fRenderNode.h"

#include <cstdint>

class f3dDevice;
class f3dSamplerState;
class fRenderPipeline;
class fRenderTargetPool;
class fTargetBinder;

class fRenderBuiltInNode : public fRenderNode, public fRenderParameterObject
{
public:
    fRenderBuiltInNode(fRenderPipeline* pipeline, fRenderTargetPool* targetPool, uint32_t parameterCount,
                       uint32_t targetCount, uint32_t maxLevel);
    ~fRenderBuiltInNode() override;

    virtual void OnLevelDropped() { ResolveTargets(); }
    virtual void OnLevelRaised() { InvalidateTargets(); }
    virtual void OnLevelChanged() { ResolveTargets(); }

    void PrepareResources() override;

    // Size and format of the output target when it is valid; unchanged otherwise.
    void ResolveTargets();
    uint32_t InvalidateTargets();
    // The frame graph's level step, with the reactions when notifying.
    void SetLevel(uint32_t level, bool notify);

    void SetInput(const fStringA& name, void* value);
    void* FindInput(const fStringA& name) const;

    uint32_t Level() const { return level; }
    uint32_t MaxLevel() const { return maxLevel; }
    uint32_t TargetCount() const { return targetCount; }
    SymbolHandle* TargetNames() { return targetNames; }
    f3dDevice* Device() const { return device; }

    uint32_t width = 0, height = 0, format = 0;
    fTargetBinder* outputTarget = nullptr;
    fTargetBinder* secondTarget = nullptr;

protected:
    SymbolHandle* targetNames;
    fRenderPipeline* pipeline;
    fRenderTargetPool* targetPool;
    f3dDevice* device;
    f3dSamplerState* defaultSampler = nullptr;
    fHashMap<fStringA, void*> inputs;
    uint32_t targetCount;
    uint32_t maxLevel;
    uint32_t level = 1;
};

class fRenderDeviceNode : public fRenderNode
{
public:
    explicit fRenderDeviceNode(f3dDevice* device);
    ~fRenderDeviceNode() override;

protected:
    f3dDevice* device;
    f3dSamplerState* defaultSampler = nullptr;
};
