// View contexts (one per scene camera), the target node that binds, clears, unbinds and resolves
// a view's targets, render views (one camera, one pass, one set of targets) and pass nodes (a
// range of a pass's buckets drawn inside a view).
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderNode.h"
#include "render/cull/frCullVolume.h"
#include "render/views/frCamera.h"

#include <cstdint>

class fRenderPass;
class fRenderPipeline;
class fRenderView;
class fRenderViewContext;
class fShaderParameterBinder;
class fTargetBinder;

// The pipeline's context and view registries: a used-bit mask and the registered objects.
template <typename T>
struct fRenderRegistry
{
    uint32_t mask = 0;
    fArray<T*> entries;
    fRenderPipeline* owner = nullptr;

    // The lowest clear bit (0 when all 32 are used), ORed into the mask.
    uint32_t TakeBit()
    {
        uint32_t bit = 1;
        while (bit && (mask & bit))
            bit <<= 1;
        mask |= bit;
        return bit;
    }
    void RemoveFirst(T* item)
    {
        for (uint64_t i = 0; i < entries.Count(); ++i)
            if (entries[i] == item)
            {
                entries.Erase(entries.Data() + i, entries.Data() + i + 1);
                return;
            }
    }
};

class fRenderViewContext
{
public:
    static constexpr uint32_t kMaxPlanes = 12;
    static constexpr uint32_t kMaxPoints = 18;

    explicit fRenderViewContext(fRenderRegistry<fRenderViewContext>* registry);
    ~fRenderViewContext();
    fRenderViewContext(const fRenderViewContext&) = delete;
    fRenderViewContext& operator=(const fRenderViewContext&) = delete;

    void BeginFrame();
    // Makes the camera this context's view camera, culling camera and culling volume.
    void SetCamera(const frCamera& camera);

    bool usedThisFrame = false;
    // The view camera (which views copy), the culling camera and a third copy.
    frCamera cameras[3];
    frCullVolumeStorage<kMaxPlanes, kMaxPoints> cullVolume;
    fVector4 position = fVector4(0.0f, 0.0f, 0.0f, 1.0f);
    float frameValue[4];
    uint32_t passBits = 0;
    // Levels of detail the views' model renderers skip (capture views draw coarser models).
    uint32_t modelLodBias = 0;
    uint32_t Bit() const { return m_bit; }
    int32_t BitIndex() const { return m_bitIndex; }
    uint32_t extra[2] = {};

private:
    fRenderRegistry<fRenderViewContext>* m_registry;
    uint32_t m_bit = 0;
    int32_t m_bitIndex = -1;
};

// {flags; packed colour; float colour; depth; stencil; use the float colour}
struct fRenderClearRecord
{
    uint32_t flags = 0;
    uint32_t colour = 0;
    float colourFloat[4] = {};
    float depth = 0.0f;
    uint8_t stencil = 0;
    bool useFloatColour = false;
};

class fRenderTargetNode : public fRenderNode
{
public:
    static constexpr uint32_t kMaxClears = 8;

    void Prepare(fRenderContext* context) override;
    void Finish(fRenderContext* context) override;
    void PrepareResources() override;

    void AddTarget(fTargetBinder* binder) { extraTargets.PushBack(binder); }
    void RemoveTarget(fTargetBinder* binder);
    // False when eight are held.
    bool AddClear(const fRenderClearRecord& record);

    // Both must be set before the node runs.
    fTargetBinder* colourTarget = nullptr;
    fTargetBinder* depthTarget = nullptr;
    fTargetBinder* resolveColour = nullptr;
    fTargetBinder* resolveDepth = nullptr;
    fArray<fTargetBinder*> extraTargets;
    // The named shader inputs the node's draws read (not owned; their owner adds and removes them):
    // realised with the targets, applied in list order after the targets are bound and cleared in
    // reverse order before they are unbound, so every draw inside the node reads them.
    fArray<fShaderParameterBinder*> shaderBinders;
    fRenderClearRecord clears[kMaxClears];
    uint64_t clearCount = 0;
};

class fRenderView : public fRenderTargetNode
{
public:
    fRenderView(fRenderPipeline* pipeline, uint32_t rendererCount, fRenderViewContext* context, fRenderPass* pass);
    ~fRenderView() override;

    void OnBeginRender() override;
    void PrepareResources() override;
    void Prepare(fRenderContext* context) override;
    void Finish(fRenderContext* context) override;

    fRenderPipeline* Pipeline() const { return m_pipeline; }
    fRenderViewContext* Context() const { return m_context; }
    fRenderPass* Pass() const { return m_pass; }
    uint32_t Bit() const { return m_bit; }
    uint32_t RendererCount() const { return m_rendererCount; }
    void** RendererRecords() { return m_rendererRecords; }
    // The size the view hands the render context: the colour target's, else the depth
    // target's, else 0 by 0.
    void TargetSize(uint32_t* width, uint32_t* height) const;

    // The values the view's constants are made from this frame.
    fViewConstantInputs ConstantInputs();
    // The world-to-clip matrix every draw of the view takes (m[row][column], a row vector times
    // it): the camera's view-projection with its reversed depth column turned back (w - z), as
    // the device context reverses depth itself. A draw given the camera's own matrix would store
    // depth reversed twice: far things nearest in the view's depth test and in the shadow
    // cascades' comparisons.
    void DrawViewProjection(float m[4][4]);

    // A copy of the context's view camera, taken when the graph's resources are prepared.
    frCamera camera;
    uint32_t rendererMask = 0;
    float nearBias = 0.0f;
    float previousViewMatrix[4][4] = {};
    float previousPosition[4] = {};
    uint32_t qualityLevel = 0;
    uint32_t viewFlags = 0;
    uint32_t ownerValue = 0;

private:
    fRenderPipeline* m_pipeline;
    fRenderViewContext* m_context;
    fRenderPass* m_pass;
    uint32_t m_bit = 0;
    uint32_t m_rendererCount;
    void** m_rendererRecords;
};

class fRenderPassNode : public fRenderTargetNode
{
public:
    fRenderPassNode(fRenderPipeline* pipeline, fRenderPass* pass, fRenderView* view, uint32_t firstBucket,
                    uint32_t lastBucket)
        : m_pipeline(pipeline), m_pass(pass), m_view(view), firstBucket(firstBucket), lastBucket(lastBucket)
    {
    }
    // The target node's Prepare, then the pass's binder of the pipeline's light binding table (the
    // scene's lights for every renderer's draws in the pass).
    void Prepare(fRenderContext* context) override;
    // Draws the bucket range whose bits the view's renderers asked for.
    void Execute(fRenderContext* context) override;

    fRenderPass* Pass() const { return m_pass; }
    fRenderView* View() const { return m_view; }

    // Which renderers draw: all, only the static casters (renderers with a static caster
    // revision) or only the others. A node drawing only static casters leaves the buckets'
    // depth-sorted lists to a node of the same view that draws the others after it. kStaticFirst
    // draws all, the static casters' renderers before the others in each bucket: the order a kept
    // static depth with the others drawn over it gives, so both draw the same on ties of depth.
    enum class Casters : uint8_t
    {
        kAll,
        kStatic,
        kMoving,
        kStaticFirst,
    };

private:
    fRenderPipeline* m_pipeline;
    fRenderPass* m_pass;
    fRenderView* m_view;

public:
    uint32_t firstBucket;
    uint32_t lastBucket;
    Casters casters = Casters::kAll;
};
