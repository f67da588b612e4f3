// The "WaterSurface" component: a water surface at an entity's position. The simulation side only
// joins the entity to the render table; the render side makes one surface per render object in
// the render system's water node, moves it with the entity and hands its draw item to every
// ordinary view (never to capture views) each frame.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "render/views/CullingVolumeComponentManagers.h"
#include "render/views/SceneGraphBackend.h"

#include <atomic>
#include <cstdint>

class RenderComponentTable;
class RenderSystem;
class fRenderWaterNode;
class fRenderWaterSurface;

// The component's spec as the park's specs lay it out: the name (not read) and the radius the
// surface covers, a square of 2 x radius a side around the entity; a radius not finite and above 0
// keeps the mesh's own area.
struct WaterSurfaceSpec
{
    const char* name;
    float radius;
};

class WaterSurfaceComponentManager final : public ComponentManagerBase
{
public:
    WaterSurfaceComponentManager();
    ~WaterSurfaceComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Shutdown() override;
    int64_t GetSpecSize() const override { return sizeof(WaterSurfaceSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // The world's render side; surfaces added before it join it then.
    void AttachRender(RenderComponentTable* table, SceneGraphBackend* backend);
    uint64_t SurfaceCount() const { return m_rows.Count(); }
    uint32_t RenderKind() const { return m_kind; }

private:
    void JoinRenderSide(EntityID entity, float radius);

    // Per entity its radius.
    CullingVolumeRows<float> m_rows;
    RenderComponentTable* m_table = nullptr;
    uint32_t m_kind = 0xFFFFFFFFu;
};

class WaterSurfaceRenderHandler final : public SceneGraphComponentHandler,
                                        public SceneTransformListener,
                                        public SceneViewPassListener,
                                        public SceneParameterListener
{
public:
    explicit WaterSurfaceRenderHandler(SceneGraphBackend* backend) : m_backend(backend) {}
    ~WaterSurfaceRenderHandler() override;

    void OnRendererAttach(SceneGraphBackend& backend, void* context, void* second) override;
    void OnRendererDetach(SceneGraphBackend& backend) override;
    // A handle that already has a surface makes none. Each record's payload is the radius (a
    // float) the surface's area is sized to.
    void ApplyAdditions(const uint32_t* handles, const uint64_t* offsets, const fByteBuffer& payload, uint64_t count) override;
    void ApplyRemovals(const uint32_t* handles, const uint64_t* offsets, uint64_t count, uint64_t first) override;

    void OnTransforms(const int32_t* handleToRow, const fTransformQ* transforms, const uint8_t* flags) override;
    // Every surface's draw item goes to the draw list of its pass in each view that is neither a
    // capture view nor one without scene draws; a surface draws with its simulator's maps (and the
    // ocean runs) while one of those views' cameras sees its simulated sea.
    void OnViews(const SceneViewInfo* views, uint32_t count) override;
    void OnViewValue(float) override {}
    bool ReadyForParameters() override { return true; }
    void ApplyParameter(const fRenderParameter&) override {}

    uint64_t SurfaceCount() const { return m_entries.Count(); }
    const fRenderWaterSurface* SurfaceAt(uint64_t i) const { return m_entries[i].surface; }
    uint32_t HandleAt(uint64_t i) const { return m_entries[i].handle; }
    const fRenderWaterSurface* FindSurface(uint32_t handle) const;
    fRenderWaterNode* WaterNode() const { return m_water; }
    // The surfaces as of the last change, readable from any thread (the park's render line).
    uint32_t PublishedSurfaces() const { return m_publishedSurfaces.load(std::memory_order_relaxed); }

private:
    struct Entry
    {
        fRenderWaterSurface* surface;
        uint32_t handle;
    };
    void DestroyAll();

    SceneGraphBackend* m_backend;
    RenderSystem* m_renderSystem = nullptr;
    void* m_renderSide = nullptr;
    fRenderWaterNode* m_water = nullptr;
    const void* m_lightBindings = nullptr;
    bool m_attached = false;
    fHashMap<uint32_t, fRenderWaterSurface*> m_map;
    // Creation order; removal keeps the others' order.
    fArray<Entry> m_entries;
    std::atomic<uint32_t> m_publishedSurfaces{0};
};
