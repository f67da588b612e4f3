// The base of a view's full-screen effect nodes: a render node with a parameter object, the
// view's target pool, declared target names, the colour and depth inputs and ping-pong pair the
// view attaches, named inputs, a quality level, and the compute-pass helpers every effect uses.
// fRenderDeviceNode is the plain sibling that only holds the device and its default sampler.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "render/core/fRenderParameterObject.h"
#include "render/core/fRenderParameterValues.h"
#include "render/core/scene/fRenderNode.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class f3dBuffer;
class f3dComputeState;
class f3dDevice;
class f3dSamplerState;
class f3dUnorderedAccessView;
class f3dView;
class fRenderContext;
class fRenderPipeline;
class fRenderTargetPool;
class fRenderTexture;
class fTargetBinder;
struct GpuShader;

// The view's two post-processing targets: `input` holds the current image between effects, an
// effect that changes it writes `output` and swaps the two.
struct fRenderTargetPair
{
    fRenderTargetPool* pool;
    SymbolHandle input;   // "PostProcess_0"
    SymbolHandle output;  // "PostProcess_1"
};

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
    // Textures the view hands over by name ("LensFlare_Dirt", ...); null when none was given.
    void SetTexture(const char* name, fRenderTexture* texture) { SetInput(fStringA(name), texture); }
    fRenderTexture* FindTexture(const char* name) const { return static_cast<fRenderTexture*>(FindInput(fStringA(name))); }

    // The view's target steps: after it set (cleared) the colour and depth inputs and the pair,
    // and when its size or the node's non-zero level changes. Derived nodes declare, remove or
    // resize their intermediates here.
    virtual void AttachTargets() { ResolveTargets(); }
    virtual void DetachTargets() { InvalidateTargets(); }
    virtual void ResizeTargets() { ResolveTargets(); }

    // The tweak labels of every parameter in registration order: one per scalar, "%s %u" per
    // array element, "X".."W" per vector component (the debug panel's entries).
    void CollectTweakLabels(fArray<fStringA>* labels) const;
    // Parameters that only tools and presets read have no tweak entry.
    virtual bool HasTweakEntry(uint32_t slot) const { return true; }
    // A scalar's label when it is not the parameter's short name (null: the short name).
    virtual const char* TweakLabel(uint32_t slot) const { return nullptr; }
    // Names the parameter object after the effect and builds the tweak description, which no
    // panel consumes: it is discarded.
    void DescribeTweaks(const char* displayName);

    uint32_t Level() const { return level; }
    uint32_t MaxLevel() const { return maxLevel; }
    uint32_t TargetCount() const { return targetCount; }
    SymbolHandle* TargetNames() { return targetNames; }
    f3dDevice* Device() const { return device; }

    uint32_t width = 0, height = 0, format = 0;
    fTargetBinder* outputTarget = nullptr;
    fTargetBinder* secondTarget = nullptr;
    // Attached by the view's frame graph: "ViewColour", "MainViewNodeDepth" and the pair.
    fRenderTexture* colourInput = nullptr;
    fRenderTexture* depthInput = nullptr;
    const fRenderTargetPair* pair = nullptr;
    void SetTargetPool(fRenderTargetPool* pool) { targetPool = pool; }
    fRenderTargetPool* TargetPool() const { return targetPool; }
    // Frames whose Execute ran passes, and swaps of the pair (written by the render work, read by
    // the park log between frames).
    std::atomic<uint64_t> framesRun{0};
    std::atomic<uint64_t> swaps{0};

protected:
    // Compute-pass helpers. A state over the frame's device context (a deferred recording when
    // there is none); EndCompute submits a deferred recording and releases the state.
    f3dComputeState* BeginCompute(fRenderContext* context) const;
    static void EndCompute(f3dComputeState* state);
    // Null without compute support; a failed creation is recorded in the device's error list.
    GpuShader* CreateComputeShader(const unsigned char* code, size_t size) const;
    // A dynamic constant block of `bytes` (rounded up to 16), rewritten whole each frame.
    f3dBuffer* CreateConstantBuffer(uint32_t bytes) const;
    static void WriteConstants(f3dBuffer* buffer, const void* bytes, uint32_t count);
    // Views of one mip of a declared target, owned by the pool; null when it has no texture.
    f3dView* TargetView(const SymbolHandle& name, uint32_t mip) const;
    f3dUnorderedAccessView* TargetUav(const SymbolHandle& name, uint32_t mip) const;
    // Declares a target of the pool the effects' way (unordered access, one sample, one layer).
    SymbolHandle DeclareEffectTarget(const char* name, uint32_t w, uint32_t h, uint32_t fmt, uint32_t mips) const;
    void RemoveTarget(SymbolHandle& name) const;
    // The ping-pong swap that makes the effect's output the next effect's input.
    void SwapPair();
    // A chain effect's last step: the state's bindings sent, the state ended, the frame counted
    // and the pair swapped.
    void EndEffectPasses(f3dComputeState* state);
    static void SetComputeShader(f3dComputeState* state, GpuShader* shader);
    // Parameter registration at a slot of the key array, and reads by slot (0 when the slot holds
    // no parameter of that class).
    void RegisterParameter(uint32_t slot, fRenderParameter* parameter);
    float FloatAt(uint32_t slot) const;
    uint32_t UIntAt(uint32_t slot) const;
    bool BoolAt(uint32_t slot) const;
    fRenderParameterVec4 VectorAt(uint32_t slot) const;
    // The array's element, 0 past its end.
    float FloatArrayAt(uint32_t slot, uint32_t element) const;
    static uint32_t Groups(uint32_t size, uint32_t shift) { return size ? ((size + (1u << shift) - 1) >> shift) : 1; }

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
