// The "Light" component: directional and local (point, spot, tube) lights on the simulation side
// of a world, the 48-byte payload from which the render side makes the light in the world's
// lighting, and the 'fplu' updates that carry later changes. The two sides share no data: the
// payload travels in the change list, the updates in messages delivered on the render thread
// after the apply step that created the light.
#pragma once

#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/world/Message.h"
#include "render/views/CullingVolumeComponentManagers.h"
#include "render/views/SceneGraphBackend.h"

#include <cstdint>

class RenderComponentTable;
class SceneLightingSystem;
class ShadowCasterRegistry;

// The component specification (40 bytes), as the prefab data fills it.
struct LightSpec
{
    float red, green, blue;  // 0 to 1
    float intensity;
    uint8_t linearColour;  // clear: the colour is in gamma space
    int32_t complexity;    // directional lights: non-zero casts shadows
    float extra;           // carried to the render side, unread there
    float radius;          // local lights
    float coneAngle;       // degrees, spot lights
    int32_t kind;          // 0 directional; 1 point, 2 spot, 3 tube
};
static_assert(sizeof(LightSpec) == 40, "light specifications are 40 bytes");

// What a light's addition record carries to the render side.
struct LightRenderPayload
{
    float colour[4];  // red, green, blue times the intensity; 1
    int32_t complexity;
    float extra;
    float radius;
    float coneAngle;  // degrees
    int32_t kind;
    uint32_t reserved[3];
};
static_assert(sizeof(LightRenderPayload) == 48, "light payloads are 48 bytes");

// 'fplu': one change to one light.
class ForwardPlusLightUpdate : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("fplu");
    enum Kind : int32_t
    {
        kEnable = 0,               // flag: local lights only
        kDirectionalColour = 1,    // vector
        kDirectionalComplexity = 2,  // integer
        kLocalKind = 3,            // integer: 1 point, 2 spot, 3 tube
        kRadius = 4,               // float
        kTubeLength = 5,           // float; changes nothing on the render side
        kConeAngle = 6,            // float, degrees; spot lights only
    };
    ForwardPlusLightUpdate(const MessageTypeInfo& type, uint32_t h, int32_t k) : Message(type), handle(h), kind(k) {}

    bool Flag() const { return value.flag != 0; }

    uint32_t handle;
    int32_t kind;
    union
    {
        uint8_t flag;
        int32_t integer;
        float real;
    } value = {};
    uint32_t reserved[3] = {};
    float vector[4] = {};
};
static_assert(sizeof(ForwardPlusLightUpdate) == 64, "light updates are 64 bytes");

// The byte-exact colour rule: (b, g, r, 1) x 255 packed to bytes (halves to even, saturated),
// then back to 0..1 (from gamma space unless linear) and times the intensity.
void LightPackColour(const LightSpec& spec, float out[4]);

class LightComponentManager final : public ComponentManagerBase
{
public:
    LightComponentManager();
    ~LightComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Shutdown() override;
    int64_t GetSpecSize() const override { return sizeof(LightSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // The world's render side: the table the lights join and the backend their handler joins.
    // Lights added before it join it then, each under its transform in the table.
    void AttachRender(RenderComponentTable* table, SceneGraphBackend* backend);

    // A handle of -1 does nothing; the night lighting switches its lamps by handle.
    void SetEnabledByHandle(uint32_t handle, bool enabled);
    void SetEnabled(EntityID entity, bool enabled);
    void SetComplexity(EntityID entity, int32_t complexity);
    void SetRadius(EntityID entity, float radius);
    void SetConeAngle(EntityID entity, float degrees);
    // A new update for the entity's light, or null without a handle or when the pool is empty.
    // The caller fills the value and posts it.
    ForwardPlusLightUpdate* CreateUpdate(EntityID entity, int32_t kind);
    void Post(ForwardPlusLightUpdate* update);

    // The entity's render handle, -1 without one.
    uint32_t FindHandle(EntityID entity) const;
    const int32_t* FindComplexity(EntityID entity) const
    {
        const Row* row = m_rows.Find(entity);
        return row ? &row->complexity : nullptr;
    }
    uint64_t LightCount() const { return m_rows.Count(); }
    uint32_t RenderKind() const { return m_kind; }

private:
    void JoinRenderSide(EntityID entity, const LightRenderPayload& payload);
    ForwardPlusLightUpdate* CreateUpdateByHandle(uint32_t handle, int32_t kind);

    struct Row
    {
        int32_t complexity;
        // The start values, for a render side attached after the light was added.
        LightRenderPayload payload;
    };
    CullingVolumeRows<Row> m_rows;
    Messaging::Manager* m_messaging = nullptr;
    RenderComponentTable* m_table = nullptr;
    ShadowCasterRegistry* m_shadows = nullptr;
    uint32_t m_kind = 0xFFFFFFFFu;
};

// The light's render side: lights made and removed in the world's lighting in the apply step,
// updates delivered on the render thread after it.
class LightRenderHandler final : public SceneGraphComponentHandler
{
public:
    explicit LightRenderHandler(SceneGraphBackend* backend) : m_backend(backend) {}
    ~LightRenderHandler() override;

    void OnRendererAttach(SceneGraphBackend& backend, void* context, void* second) override { m_backend = &backend; }
    void RegisterMessageReceivers(Messaging::Manager* messaging) override;
    void UnregisterMessageReceivers(Messaging::Manager* messaging) override;
    void AfterApply(Messaging::Manager* messaging) override;
    void ApplyAdditions(const uint32_t* handles, const uint64_t* offsets, const fByteBuffer& payload, uint64_t count) override;
    void ApplyRemovals(const uint32_t* handles, const uint64_t* offsets, uint64_t count, uint64_t first) override;
    // Each update in order; a handle the lighting does not know is ignored.
    void OnUpdates(const Messaging::MessageBatch& batch);
    SceneLightingSystem* Lighting() const;

private:
    SceneGraphBackend* m_backend;
    Messaging::MessageReceiver* m_receiver = nullptr;
};
