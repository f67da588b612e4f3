// The render system's cube-map pass node: the environment captures of every world. It holds the
// capture targets (the scene's environment cubes and, as probes, the capture points of the
// worlds' components), the cube-face passes through which the capture views' nodes run, and the
// queue of targets whose update was requested. Each frame's begin gives every capture view one
// face of a queued target (lower priority first, at most a target's faces per frame); the frame's
// finish copies the rendered faces into the target's working cube from the pool and, once all six
// are in, prefilters the working cube into the target's own cube one face per frame, the working
// cube then going back to the pool. Render thread only.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "render/core/scene/fRenderNode.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/views/system/EnvironmentCubePool.h"

#include <atomic>
#include <cstdint>
#include <memory>

class f3dDevice;
class fRenderView;

// What a capture target is made from: the cube's face size and texture format, its depth range.
struct CubeCaptureDescription
{
    uint32_t size = 256;
    uint8_t format = 38;  // R16G16B16A16f
    float zNear = 1.0f;
    float zFar = 1000.0f;
};

// What a capture component's render record carries; 16 bytes.
struct CubeCaptureProbePayload
{
    const void* source;
    uint8_t drivesGlobalCapture;
    uint8_t reserved[7];
};
static_assert(sizeof(CubeCaptureProbePayload) == 16, "probe payloads are 16 bytes");

struct CubeCaptureTarget
{
    CubeCaptureDescription description;
    uint32_t size = 0;
    const void* source = nullptr;
    uint8_t drivesGlobal = 0;
    uint8_t updateRequested = 0;
    float position[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t modes[2] = {};
    fRenderTexture texture;
    // The capture cycle: the face being captured (-1 before the first), the position latched at
    // the cycle's start from `position`, the pool cube the faces go into while a capture is
    // queued or running, and whether a prefilter has completed.
    int32_t face = -1;
    float capturePosition[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    f3dTexture* workingCube = nullptr;
    uint8_t ready = 0;
    uint32_t priority = 0;
    uint32_t facesPerFrame = 6;
    uint64_t capturesCompleted = 0;
};

// One capture view's way into the captures: the node's own pair of binders under the names of the
// two it was given (the environment the view's draws read: the captured target's source, or
// none), the nodes that run for the view only while that target has a source, and the texture
// the view renders into.
class CubeFacePass
{
public:
    CubeFacePass(fRenderView* view, fRenderNode* root, const char* firstName, const char* secondName);
    void AddNode(fRenderNode* node) { m_nodes.PushBack(node); }
    // The face texture the view renders into (null clears it), which the face copy reads.
    void SetTexture(f3dTexture* texture);
    // The owner's camera, which each face camera is also assigned to (the view's sky and effects
    // read it); its near and far distances are the faces'. Not owned; null for none.
    void SetCamera(frCamera* camera) { m_camera = camera; }
    frCamera* Camera() const { return m_camera; }
    // The face camera into the view's context (its view and culling camera) and the owner's.
    void AssignCamera(const frCamera& camera);
    // The environment both binders give the view's draws (null: none).
    void SetEnvironment(fRenderTexture* texture);
    // The pass's binders join the render view's binder list.
    void Start();
    fParameterBinderBase* Binder(uint32_t i) const { return i < 2 ? m_binders[i].get() : nullptr; }
    void ClearBinderTextures();
    fRenderView* View() const { return m_view; }
    fRenderNode* Root() const { return m_root; }
    const fArray<fRenderNode*>& Nodes() const { return m_nodes; }
    f3dTexture* Texture() const { return m_texture.Texture(); }
    bool Started() const { return m_started; }

private:
    fRenderView* m_view;
    fRenderNode* m_root;
    fArray<fRenderNode*> m_nodes;
    fRenderTexture m_texture;
    std::unique_ptr<fTextureParameterBinder> m_binders[2];
    frCamera* m_camera = nullptr;
    bool m_started = false;
};

class CubeMapPassNode final : public fRenderNode
{
public:
    // {view count, face size, near, far, level}; missing values keep their defaults.
    explicit CubeMapPassNode(const fArray<float>& parameters);
    ~CubeMapPassNode() override;
    CubeMapPassNode(const CubeMapPassNode&) = delete;
    CubeMapPassNode& operator=(const CubeMapPassNode&) = delete;

    void Execute(fRenderContext*) override;
    // Face assignment: every pass's root off, then one face of a queued target per pass, whose
    // root then runs with the face's camera (and its further nodes only while the target has a
    // source, whose cube is the view's environment).
    void OnBeginRender() override;
    // The camera of a target's face: a quarter turn of view, square, looking along the face's axis
    // from the capture position.
    static frCamera FaceCamera(const float position[4], int32_t face, float zNear, float zFar);
    // The assigned faces into their working cubes, then one face of every pending prefilter.
    void Finish(fRenderContext* context) override;
    // The GPU half of the captures (none: the cycle runs and nothing is drawn). Owned.
    void SetGpu(std::unique_ptr<CubeCaptureGpu> gpu) { m_gpu = std::move(gpu); }
    CubeCaptureGpu* Gpu() const { return m_gpu.get(); }
    // Set with the first prefilter's BRDF table, readable from any thread.
    bool BrdfBuilt() const { return m_brdfBuilt.load(std::memory_order_relaxed); }
    EnvironmentCubePool& Pool() { return *m_pool; }
    // This frame's assignments and the prefilters under way.
    struct Assignment
    {
        CubeFacePass* pass;
        CubeCaptureTarget* target;
        int32_t face;
    };
    struct PendingPrefilter
    {
        CubeCaptureTarget* target;
        f3dTexture* workingCube;
        int32_t face;
    };
    const fArray<Assignment>& Assignments() const { return m_assignments; }
    const fArray<PendingPrefilter>& Prefilters() const { return m_prefilters; }
    // Whether the capture views draw their faces (their owner built them): then the faces are
    // copied and filtered on the device.
    bool facesRendered = false;
    // Faces taken in, prefilter faces run and captures completed, readable from any thread (the
    // park's effects line).
    std::atomic<uint64_t> facesCopied{0};
    std::atomic<uint64_t> prefilterFaces{0};
    std::atomic<uint64_t> captures{0};
    // Faces copied and prefilter faces run by the GPU half (the views drew them).
    std::atomic<uint64_t> deviceFaces{0};
    std::atomic<uint64_t> devicePrefilterFaces{0};
    std::atomic<uint32_t> readyTargets{0};
    // The device the targets' cube textures are made on (none: targets without texture).
    void SetDevice(f3dDevice* device);

    uint32_t ViewCount() const { return m_viewCount; }
    uint32_t CaptureSize() const { return m_description.size; }
    const CubeCaptureDescription& CaptureDescription() const { return m_description; }
    int32_t Level() const { return m_level; }

    // Joins the target list; null when out of memory.
    CubeCaptureTarget* CreateTarget(const CubeCaptureDescription& description, uint32_t size, CubeCaptureTarget* source,
                                    uint8_t drivesGlobal);
    // A probe is a target made from a capture record, kept in the probe list.
    CubeCaptureTarget* CreateProbe(const CubeCaptureProbePayload& payload);
    // Out of the lists (and the update queue), its pending prefilters dropped and its cubes back
    // in the pool, then deleted; an unknown target is ignored.
    void DestroyTarget(CubeCaptureTarget* target);
    // Queued once: a target already queued is not queued again; a queued target holds a working
    // cube (a second one while its previous capture is still being prefiltered).
    void RequestUpdate(CubeCaptureTarget* target);
    // The root node is switched off so that it runs only through the pass.
    CubeFacePass* CreateCubeFacePass(fRenderView* view, fRenderNode* root, const fParameterBinderBase& first,
                                     const fParameterBinderBase& second);
    void RemovePass(CubeFacePass* pass);

    const fArray<CubeCaptureTarget*>& Targets() const { return m_targets; }
    const fArray<CubeCaptureTarget*>& Probes() const { return m_probes; }
    const fArray<CubeFacePass*>& Passes() const { return m_passes; }
    const fArray<CubeCaptureTarget*>& UpdateQueue() const { return m_updates; }
    uint64_t executions = 0;

private:
    f3dDevice* m_device = nullptr;
    uint32_t m_viewCount = 2;
    CubeCaptureDescription m_description;
    int32_t m_level = 0;
    fArray<CubeCaptureTarget*> m_targets;
    fArray<CubeCaptureTarget*> m_probes;
    fArray<CubeFacePass*> m_passes;
    fArray<CubeCaptureTarget*> m_updates;
    std::unique_ptr<EnvironmentCubePool> m_pool;
    std::unique_ptr<CubeCaptureGpu> m_gpu;
    fArray<Assignment> m_assignments;
    fArray<PendingPrefilter> m_prefilters;
    std::atomic<bool> m_brdfBuilt{false};
};
