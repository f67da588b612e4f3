// The "Camera" component: a camera's viewport, projection, priority and lighting complexity on
// the simulation side of a world, the render payload from which the render side makes the
// camera's view, the viewport and property messages that carry later changes, and the picking
// and projection queries of scripts and game code. Rows are dense (a removed row is filled by the
// last); the main camera changes only by atomic exchange, so any thread may read it.
#pragma once

#include "interface/ScriptInterfaceView.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "render/views/CullingVolumeComponentManagers.h"
#include "render/views/SceneGraphBackend.h"

#include <atomic>
#include <cstdint>

class CullingFrustumComponentManager;
class RenderComponentTable;
class ShadowCasterRegistry;
class SubsetCullComponentManager;
class TransformManager;
struct CameraRenderPayload;

// The component specification (72 bytes), as the prefab data fills it.
struct CameraSpec
{
    const char* text;
    float viewportMin[2];
    float viewportMax[2];
    float zNear;
    float zFar;
    float zBias;
    float aspectRatio;
    float fieldOfViewYDegrees;
    int32_t priority;
    int32_t lightingComplexity;
    uint8_t viewFlag;
    const char* viewName;  // may be null
    uint8_t viewOption;
    uint8_t useDisplayAspect;
};
static_assert(sizeof(CameraSpec) == 72, "camera specifications are 72 bytes");

// The process-wide display aspect (back-buffer width over height; 4/3 until a device exists).
float& CameraDisplayAspect();

// What the camera's render handler needs of the world's view system (render thread).
class CameraViewSink
{
public:
    virtual void CreateCameraView(uint32_t cameraHandle, const CameraRenderPayload& payload) = 0;
    virtual void RemoveCameraView(uint32_t cameraHandle) = 0;
    virtual void OnCameraViewports(const Messaging::MessageBatch& batch) = 0;
    virtual void OnCameraProperties(const Messaging::MessageBatch& batch) = 0;

protected:
    ~CameraViewSink() = default;
};

class CameraComponentManager final : public ComponentManagerBase, public CameraScreenRays
{
public:
    struct Row
    {
        float viewportMin[2];
        float viewportMax[2];
        float fieldOfViewY;  // radians
        float aspectRatio;  // as set, without the display factor
        float zNear, zFar, zBias;
        int32_t priority;
        int32_t lightingComplexity;
        uint8_t viewFlag;
        SymbolHandle viewName;
        uint8_t viewOption;
        uint8_t useDisplayAspect;
    };

    CameraComponentManager();
    ~CameraComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Shutdown() override;
    int64_t GetSpecSize() const override { return sizeof(CameraSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // The world's render side: the table the cameras join and the backend their handler joins.
    // Null table or backend: cameras stay on the simulation side.
    void AttachRender(RenderComponentTable* table, SceneGraphBackend* backend);
    // Tests and worlds without a component set give the managers directly.
    void SetManagers(TransformManager* transforms, CullingFrustumComponentManager* frusta, SubsetCullComponentManager* subsets);

    // Setters on an entity without a camera row do nothing.
    void SetViewport(EntityID entity, const float viewportMin[2], const float viewportMax[2]);
    void SetZNear(EntityID entity, float value);
    void SetZFar(EntityID entity, float value);
    void SetZBias(EntityID entity, float value);
    void SetFOVY(EntityID entity, float radians);
    void SetAspectRatio(EntityID entity, float value, bool useDisplayAspect);
    void SetLightingComplexity(EntityID entity, int32_t value);
    void SetMainCameraID(EntityID entity);
    EntityID GetMainCameraID() const { return m_mainCamera.load(std::memory_order_acquire); }
    // The main camera's world position; false when there is none.
    bool MainCameraPosition(float out[3]);

    // Screen point from 0 to 1, y up: the camera under it by priority and the ray through it.
    // Not found: false, origin 0, direction (0, 0, 1), camera unchanged.
    bool ScreenPointToRay(float x, float y, uint64_t& camera, float origin[3], float direction[3]) override;
    // x and y from 0 to 1 across the whole screen (y up), a fixed-projection depth, 1; zeros for an
    // entity without a camera.
    void WorldToScreen(EntityID entity, const float point[3], float out[4]);
    // Every frame: cameras that follow the display aspect get the new one.
    void UpdateDisplayAspect();

    const Row* FindRow(EntityID entity) const { return m_rows.Find(entity); }
    uint64_t CameraCount() const { return m_rows.Count(); }
    uint32_t RenderKind() const { return m_kind; }
    // The payload a camera row gives its view (the copy holds a name reference).
    static void FillPayload(const Row& row, float displayAspect, CameraRenderPayload& out);

private:
    float EffectiveAspect(const Row& row) const;
    bool PostProperty(EntityID entity, uint32_t property, uint32_t bits);
    bool PostFloatProperty(EntityID entity, uint32_t property, float value);
    // Row field, property message and culling frustum setter (null: none) of one value.
    void SetProjectionValue(EntityID entity, float Row::*field, uint32_t property,
                            void (CullingFrustumComponentManager::*frustum)(EntityID, float), float value);
    // The camera's render handle, shadow-caster frustum and payload.
    void JoinRenderSide(EntityID entity, const Row& row);
    void AddCamera(EntityID entity, const CameraSpec& spec);
    void RemoveCamera(EntityID entity);

    CullingVolumeRows<Row> m_rows;
    std::atomic<EntityID> m_mainCamera{0};
    float m_displayAspect;
    TransformManager* m_transforms = nullptr;
    CullingFrustumComponentManager* m_frusta = nullptr;
    SubsetCullComponentManager* m_subsets = nullptr;
    Messaging::Manager* m_messaging = nullptr;
    RenderComponentTable* m_table = nullptr;
    ShadowCasterRegistry* m_shadows = nullptr;
    uint32_t m_kind = 0xFFFFFFFFu;
};

// The camera's render side: views made and removed in the apply step, and the viewport and
// property messages delivered in two tasks after it.
class CameraRenderHandler final : public SceneGraphComponentHandler
{
public:
    void OnRendererAttach(SceneGraphBackend& backend, void* context, void* second) override;
    void RegisterMessageReceivers(Messaging::Manager* messaging) override;
    void UnregisterMessageReceivers(Messaging::Manager* messaging) override;
    void AfterApply(Messaging::Manager* messaging) override;
    void ApplyAdditions(const uint32_t* handles, const uint64_t* offsets, const fByteBuffer& payload, uint64_t count) override;
    void ApplyRemovals(const uint32_t* handles, const uint64_t* offsets, uint64_t count, uint64_t first) override;
    void AfterAdditions(const uint64_t* offsets, const fByteBuffer& payload, uint64_t count) override;
    ~CameraRenderHandler() override;

    explicit CameraRenderHandler(SceneGraphBackend* backend) : m_backend(backend) {}
    // The view system of the backend, once it has one.
    CameraViewSink* Views();

private:
    SceneGraphBackend* m_backend;
    Messaging::MessageReceiver* m_viewportReceiver = nullptr;
    Messaging::MessageReceiver* m_propertyReceiver = nullptr;
};
