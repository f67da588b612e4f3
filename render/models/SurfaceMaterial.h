// Surface materials: many small CPU-built triangle meshes (the voxel terrain's chunks, the path
// system's walking surfaces) sorted into batches of one draw state. Every frame a batch culls its
// meshes against the frame's views in a task and copies the visible ones into one vertex and one
// 32-bit index buffer, grouped by the set of views that see them: one indexed draw per group and
// view. Meshes of a batch share one vertex stride, which is part of the batch's key. Clients
// change meshes on the frame thread (their receivers run there) or while no frame runs; a change
// to a mesh or a batch first waits for the batch's cull-and-fill task, since the render thread
// may run a client's delivery while its frame waits. The fills are scheduled when the views are
// known and finished at the frame end, before the views draw from unmapped buffers.
#pragma once

#include "kestro/src/core/kestromath/fVector.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/tasks/TaskTypes.h"
#include "render/models/ExtrusionRegistry.h"

#include <atomic>
#include <cfloat>
#include <cstdint>

class f3dBuffer;
class f3dContext;
class f3dDevice;
class f3dInputLayout;
class fMaterialDrawBinder;
class fMaterialLibrary;
class fMaterialParameterBinder;
class fMaterialRenderer;
class fRenderDrawConstants;
class fRenderPassBinderTable;
class SurfaceBatch;
class SurfaceMaterial;
class SurfaceMesh;

struct SurfaceMaterialDesc
{
    f3dDevice* device = nullptr;
    // The view-class table: two header words, then 512 masks.
    const uint32_t* viewMaskTable = nullptr;
};

// What the batches draw through: the render system's renderable renderer, the material library
// their materials come from and the pass binders their draws take this frame (the scene's light
// bindings). Null members: nothing draws.
struct SurfaceDrawing
{
    fMaterialRenderer* renderables = nullptr;
    fMaterialLibrary* materials = nullptr;
    fRenderPassBinderTable* (*binders)(void* owner) = nullptr;
    void* binderOwner = nullptr;
};

// A copy of a reference to a fragment material: same name, provider and resolved entry.
class FragmentMaterialReference final : public ResourceReference
{
public:
    explicit FragmentMaterialReference(const ResourceReference& other);
    FragmentMaterialReference(const FragmentMaterialReference& other)
        : FragmentMaterialReference(static_cast<const ResourceReference&>(other))
    {
    }
    // Same resource: the same entry, or, while neither resolves, the same name.
    bool SameResource(const ResourceReference& other) const;
};

// A vertex layout with the stride of its vertices.
struct SurfaceVertexFormat
{
    f3dInputLayout* layout;
    uint32_t stride;
};

class SurfaceGroup final : public ExtrusionObject
{
public:
    SurfaceGroup(ExtrusionRegistry& registry, const void* keyObject);

    // Meshes of groups with different key objects never share a batch.
    const void* KeyObject() const { return m_keyObject; }
    const fArray<ExtrusionRef<SurfaceMesh>>& Surfaces() const { return m_surfaces; }

private:
    friend class SurfaceMaterial;
    const void* m_keyObject;
    fArray<ExtrusionRef<SurfaceMesh>> m_surfaces;
};

class SurfaceMesh final : public ExtrusionObject
{
public:
    SurfaceMesh(ExtrusionRegistry& registry, const ResourceReference& material, const void* vertexBinder,
                const void* instanceBinder, SurfaceGroup* group, const SurfaceVertexFormat& format);
    ~SurfaceMesh() override;

    // Every setter first waits for the fill of the mesh's batch (any thread).
    // Reallocates (not cleared) when the count changes, then copies count vertices.
    void SetVertices(const void* data, uint32_t count);
    // Copies elementSize bytes per vertex to byteOffset of each vertex.
    void SetVertexAttribute(const void* data, uint32_t byteOffset, uint32_t elementSize, uint32_t count);
    void SetIndices(const uint16_t* data, uint32_t count);
    // The world-space box the cull tests.
    void SetBounds(const fVector4& min, const fVector4& max);

    SurfaceBatch* Batch() const { return m_batch; }
    const uint8_t* Vertices() const { return m_vertices; }
    const uint16_t* Indices() const { return m_indices; }
    uint32_t VertexCount() const { return m_vertexCount; }
    uint32_t IndexCount() const { return m_indexCount; }
    uint32_t Stride() const { return m_format.stride; }
    const SurfaceVertexFormat& Format() const { return m_format; }
    const FragmentMaterialReference& DrawMaterial() const { return m_material; }
    const void* VertexBinder() const { return m_vertexBinder; }
    const void* InstanceBinder() const { return m_instanceBinder; }
    // The binders the mesh's material is drawn with, when they were given typed (else null).
    fMaterialParameterBinder* ParameterBinder() const { return m_parameterBinder; }
    fMaterialDrawBinder* DrawBinder() const { return m_drawBinder; }
    SurfaceGroup* Group() const { return m_group.Get(); }

    // Written directly only right after a setter (its wait) on the frame thread, else through
    // SetBounds: the setter tells the batch that its next frame fills again, which then reads them.
    fVector4 boundsMin{FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};
    fVector4 boundsMax{-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
    uint32_t visibilityClass = 447;  // 0 excludes the mesh
    uint8_t flags = 1;               // drawn only when flags & 3 == 1

private:
    friend class SurfaceMaterial;
    void Reallocate(uint32_t count);
    void WaitForBatchFill() const;
    // After any change the batch's fill reads: its kept fill is stale.
    void MarkChanged();

    SurfaceBatch* m_batch = nullptr;  // no reference: the batch holds the mesh
    uint8_t* m_vertices = nullptr;
    uint16_t* m_indices = nullptr;
    uint32_t m_vertexCount = 0;
    uint32_t m_indexCount = 0;
    FragmentMaterialReference m_material;
    ExtrusionRef<SurfaceGroup> m_group;
    SurfaceVertexFormat m_format;
    const void* m_vertexBinder;
    const void* m_instanceBinder;
    fMaterialParameterBinder* m_parameterBinder = nullptr;  // no reference: the material's pass holds one
    fMaterialDrawBinder* m_drawBinder = nullptr;
};

struct SurfaceDrawRange
{
    uint32_t viewMask;
    uint32_t firstIndex;
    uint32_t indexCount;
};

class SurfaceBatch final : public ExtrusionObject
{
public:
    static constexpr uint32_t kHeadroom = 1024;
    static constexpr uint32_t kCullClass = 447;
    static constexpr uint32_t kMaxViews = 32;
    static constexpr uint32_t kIndexFormat32 = 17;  // the engine format of 32-bit unsigned indices

    SurfaceBatch(ExtrusionRegistry& registry, const SurfaceMesh& keyMesh, const void* keyObject);
    ~SurfaceBatch() override;

    bool Matches(const SurfaceMesh& mesh, const void* keyObject) const;

    // Sizes the buffers for every surface, maps them and schedules the task when there is
    // geometry.
    void ScheduleCullAndFill(const ExtrusionViewInfo* views, uint32_t viewCount, f3dDevice* device,
                             const uint32_t* viewMaskTable, const float transform[16]);
    // The task body.
    void ExecuteCullAndFill();
    // Waits for the task and unmaps (frame thread).
    void FinishFrame();
    // Waits for the task only, from any thread: the task reads the batch's surfaces and their
    // meshes until it ends.
    void WaitForFill() const;
    // The renderable's draw interface. Prepare: 1 to draw (buffers made), else 2; it sets the
    // fourth lanes of the first two per-draw vectors to the bits 0x40008102 and to -1.0.
    uint32_t Prepare(fRenderDrawConstants& draw) const;
    // The transform and the two buffers (stream 0 with the batch's stride).
    void Bind(fRenderDrawConstants& draw) const;
    // The ranges seen by the view, one indexed draw each; the number of draws.
    uint32_t Draw(f3dContext* context, uint32_t viewBit, bool drawEverything = false) const;
    // Clears vertex streams 1 to 3.
    void Unbind(fRenderDrawConstants& draw) const;
    // Frame thread, after the views are known: the batch's renderable (made with its material
    // the first time the material is found) joins the draw list of each view.
    void AddToViews(const ExtrusionViewInfo* views, uint32_t viewCount, const SurfaceDrawing& drawing,
                    fRenderPassBinderTable* binders);
    // Indexed draws the batches issued in main passes since the count was last taken (any thread).
    static uint64_t TakeDrawCount();
    // The same in depth pre-passes and shadow cascades.
    static uint64_t TakePrePassDrawCount();
    // This batch's indexed draws since they were last taken (frame thread).
    uint64_t TakeOwnDraws();
    // The render clean-up, after the frame's draws: the renderables of batches destroyed since.
    static void FreeRetiredRenderables();
    // Moves with every change to what any batch can draw: a mesh's vertices, indices, bounds or
    // flags, a surface added or removed, a batch made, given its renderable or destroyed (any
    // thread). The shadow cascades keep the batches' depth while it stands still.
    static const std::atomic<uint64_t>& ContentRevision();

    const fArray<ExtrusionRef<SurfaceMesh>>& Surfaces() const { return m_surfaces; }
    const fArray<SurfaceDrawRange>& Ranges() const { return m_ranges; }
    uint32_t VertexStride() const { return m_stride; }
    uint32_t TotalVertices() const { return m_totalVertices; }
    uint32_t TotalIndices() const { return m_totalIndices; }
    f3dBuffer* VertexBuffer() const { return m_vertexBuffer; }
    f3dBuffer* IndexBuffer() const { return m_indexBuffer; }
    // The mapped memory while a fill is pending.
    const uint8_t* MappedVertices() const { return m_mappedVertices; }
    const uint32_t* MappedIndices() const { return m_mappedIndices; }
    bool TaskPending() const { return m_taskPending; }
    const float* Transform() const { return m_transform; }

private:
    friend class SurfaceMaterial;
    friend class SurfaceMesh;
    class Renderable;
    bool Drawable() const;
    struct Visible
    {
        uint32_t mask;
        uint32_t order;
        const SurfaceMesh* mesh;
    };
    void KeyViews(const uint32_t* viewMaskTable);
    bool SameFilledViews() const;

    const void* m_keyObject;
    FragmentMaterialReference m_material;
    const void* m_vertexBinder;
    const void* m_instanceBinder;
    fMaterialParameterBinder* m_parameterBinder;
    fMaterialDrawBinder* m_drawBinder;
    f3dInputLayout* m_layout;
    uint32_t m_stride;
    bool m_heldByMaterial = true;
    Renderable* m_renderable = nullptr;  // owned; made on the frame thread
    bool m_materialMissing = false;     // the library found no material: not asked again

    fArray<ExtrusionRef<SurfaceMesh>> m_surfaces;
    fArray<SurfaceDrawRange> m_ranges;
    fArray<Visible> m_visible;  // sized before the task, so the task does not allocate for it
    float m_transform[16] = {};
    uint32_t m_totalVertices = 0;
    uint32_t m_totalIndices = 0;
    f3dBuffer* m_vertexBuffer = nullptr;
    f3dBuffer* m_indexBuffer = nullptr;

    const frCullVolume* m_views[kMaxViews] = {};
    uint32_t m_viewBits[kMaxViews] = {};
    uint32_t m_viewCount = 0;
    const uint32_t* m_viewMaskTable = nullptr;
    uint8_t* m_mappedVertices = nullptr;
    uint32_t* m_mappedIndices = nullptr;
    bool m_taskPending = false;
    // Counts the changes to the surfaces and their meshes (any thread, after the fill's wait).
    std::atomic<uint64_t> m_revision{0};
    // While m_filled is set the buffers hold the output of the last fill, which read the views of
    // m_filledViewKey and the surfaces as they were at m_filledRevision.
    bool m_filled = false;
    uint64_t m_filledRevision = 0;
    fArray<uint32_t> m_viewKey;
    fArray<uint32_t> m_filledViewKey;
    TaskRecord m_task{};
    mutable TaskCounter m_counter;
};

class SurfaceMaterial final : public ExtrusionOwner
{
public:
    explicit SurfaceMaterial(const SurfaceMaterialDesc& desc);
    ~SurfaceMaterial() override;

    static ExtrusionOwnerList& GlobalList();

    ExtrusionRef<SurfaceGroup> CreateGroup(const void* keyObject);
    ExtrusionRef<SurfaceMesh> CreateSurfaceMesh(const ResourceReference& material, const void* vertexBinder,
                                                const void* instanceBinder, SurfaceGroup* group,
                                                const SurfaceVertexFormat& format);
    // The same with binders the batches' material is drawn with (its pass applies them); they are
    // also the mesh's batch key.
    ExtrusionRef<SurfaceMesh> CreateSurfaceMesh(const ResourceReference& material, fMaterialParameterBinder* parameterBinder,
                                                fMaterialDrawBinder* drawBinder, SurfaceGroup* group,
                                                const SurfaceVertexFormat& format);
    ExtrusionRef<SurfaceMesh> CreateSurfaceMesh(const ResourceReference& material, SurfaceGroup* group,
                                                const SurfaceVertexFormat& format)
    {
        return CreateSurfaceMesh(material, static_cast<const void*>(nullptr), nullptr, group, format);
    }
    // Into the group and the batch of its key (made when there is none).
    void AddSurface(SurfaceGroup* group, SurfaceMesh* mesh);
    // Out of both; an emptied batch stays.
    void RemoveSurface(SurfaceGroup* group, SurfaceMesh* mesh);
    // The client's last call: its batches die, then its handle is released.
    static void DetachAndRelease(ExtrusionRef<SurfaceMaterial>& handle);

    // Frame hooks.
    void ProcessPending(bool wait) override;
    void ScheduleCullAndFill(const ExtrusionViewInfo* views, uint32_t viewCount);
    // Every live batch joins the views' draw lists (views that take no scene draws are not
    // given); nothing once the material is dead.
    void AddToViews(const ExtrusionViewInfo* views, uint32_t viewCount, const SurfaceDrawing& drawing);
    // Waits for and unmaps every batch whose fill this frame scheduled; only then are the
    // batches' ranges the frame's. Also takes the batches' draws of the frame drawn before.
    void EndFrame();
    // The indexed draws of this material's batches in the frame drawn before the last EndFrame
    // (any thread).
    uint64_t LastFrameDraws() const { return m_lastFrameDraws.load(std::memory_order_relaxed); }
    // The same summed over every frame end of the material's life (any thread).
    uint64_t TotalDraws() const { return m_totalDraws.load(std::memory_order_relaxed); }

    const ExtrusionRegistry& Groups() const { return m_groups; }
    const ExtrusionRegistry& Meshes() const { return m_meshes; }
    const ExtrusionRegistry& Batches() const { return m_batches; }

private:
    void ReleaseBatches();

    SurfaceMaterialDesc m_desc;
    float m_transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    fCriticalSection m_lock;
    ExtrusionRegistry m_groups{this};
    ExtrusionRegistry m_meshes{this};
    ExtrusionRegistry m_batches{this};
    // Frame thread: the batches with a fill in flight, each held, so that neither the batch nor
    // the material goes before its task ended.
    fArray<ExtrusionRef<SurfaceBatch>> m_inFlight;
    std::atomic<uint64_t> m_lastFrameDraws{0};
    std::atomic<uint64_t> m_totalDraws{0};
};
