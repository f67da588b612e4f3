// Lights on the simulation side and their render handler. Shadow-caster registration follows the
// complexity's being zero or not; every later change travels as an update message.
#include "render/views/system/LightComponentManager.h"

#include "kestro/src/core/startup/MessageTypeTable.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "render/views/RenderComponentTable.h"
#include "render/views/ShadowCasterRegistry.h"
#include "render/views/system/SceneLightingSystem.h"

#include <cmath>
#include <new>

namespace
{
// Keeps a row for each light entity and carries it to the render side by two routes. Creation
// travels as a payload: AddComponentsToEntities fills the row, JoinRenderSide queues it, and
// LightRenderHandler::ApplyAdditions makes a directional or local light from it. Later changes
// travel as ForwardPlusLightUpdate messages addressed by render handle, which OnUpdates applies to
// the SceneLightingSystem. Rows added before AttachRender wait for it to queue them, and until
// then the setters that take an entity find no handle and post nothing.
const Messaging::MessageSizeDeclaration g_fpluSize(kMsg_ForwardPlusLightUpdate, sizeof(ForwardPlusLightUpdate));
// Pi / 180. Specs and messages carry cone angles in degrees and are converted just before the
// lighting system gets them: 90 becomes 1.5708.
constexpr float kLightDegreesToRadians = 0.017453292f;
constexpr int32_t kDirectionalLightKind = 0;

// Rounded to the nearest byte (halves to even) and saturated.
float LightColourByte(float value)
{
    // 0.5 gives 127.5, which rounds to 128; 1.2 gives 306, which is held at 255.
    const float b = std::nearbyint(value * 255.0f);
    return b < 0.0f ? 0.0f : (b > 255.0f ? 255.0f : b);
}

float LightFromGamma(float byte)
{
    // Raises the value to the power 2.2 by way of log2. Byte 0 works too: log2 gives minus
    // infinity and exp2 brings it back to 0. The result is again rounded to a 255th: 128 becomes
    // 0.2195, then 56 / 255.
    const float linear = std::exp2(std::log2(byte / 255.0f) * 2.2f);
    return LightColourByte(linear) / 255.0f;
}
}  // namespace

void LightPackColour(const LightSpec& spec, float out[4])
{
    const float bytes[3] = {LightColourByte(spec.red), LightColourByte(spec.green), LightColourByte(spec.blue)};
    // Intensity multiplies after the clamp to bytes, so the packed colour can exceed 1. Red 0.5 at
    // intensity 2 packs as 1.004 when linear and about 0.439 when not.
    for (int i = 0; i < 3; ++i)
        out[i] = (spec.linearColour ? bytes[i] / 255.0f : LightFromGamma(bytes[i])) * spec.intensity;
    out[3] = 1.0f;
}

LightComponentManager::LightComponentManager() : ComponentManagerBase(fStringA("Light")) {}

LightComponentManager::~LightComponentManager() { Shutdown(); }

void LightComponentManager::Init(ComponentManagerSet*, World*, ScriptContextProvider*)
{
    // Whichever of Init and AttachRender runs first with a manager to offer sets this; the other
    // leaves it alone.
    if (!m_messaging)
        m_messaging = GetMessagingManager();
}

void LightComponentManager::Shutdown()
{
    // Rows and the messaging pointer stay. With the table cleared, FindHandle returns
    // kNoRenderTransform and a later AttachRender is accepted again. The destructor runs this as
    // well, so it has to bear being called twice.
    m_table = nullptr;
    m_shadows = nullptr;
}

void LightComponentManager::AttachRender(RenderComponentTable* table, SceneGraphBackend* backend)
{
    // A second call while a table is attached does nothing, which keeps the handler from being
    // registered twice and the rows from being queued twice.
    if (!table || !backend || m_table)
        return;
    m_table = table;
    if (!m_messaging)
        m_messaging = table->Messaging();
    m_shadows = &table->Shadows();
    m_kind = backend->RegisterHandler(new LightRenderHandler(backend), "Light");
    // Queues the lights added before the render side existed. It comes last because JoinRenderSide
    // uses the table, the shadow registry and the kind set above.
    for (uint64_t i = 0; i < m_rows.Count(); ++i)
        JoinRenderSide(m_rows.Entity(i), m_rows.At(i).payload);
}

bool LightComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& r : batch)
    {
        const LightSpec& spec = *static_cast<const LightSpec*>(r.spec);
        Row row{};
        row.complexity = spec.complexity;
        // The row holds the colour already converted and scaled by intensity, so the render side
        // uses it as it is. The cone angle stays in degrees.
        LightPackColour(spec, row.payload.colour);
        row.payload.complexity = spec.complexity;
        row.payload.extra = spec.extra;
        row.payload.radius = spec.radius;
        row.payload.coneAngle = spec.coneAngle;
        row.payload.kind = spec.kind;
        // Stored whether or not a table is attached; without one, this row is what AttachRender
        // later reads.
        m_rows.Set(r.entity, row);
        if (m_table)
            JoinRenderSide(r.entity, row.payload);
    }
    return true;
}

// Both callers make sure a table is attached, since m_table and m_shadows are used unchecked. The
// payload is copy-constructed straight into the storage the table returns for this entity.
void LightComponentManager::JoinRenderSide(EntityID entity, const LightRenderPayload& payload)
{
    if (payload.kind == kDirectionalLightKind && payload.complexity != 0)
        m_shadows->AddLight(entity);
    ::new (m_table->QueueAddition(entity, m_kind, sizeof(LightRenderPayload), 16)) LightRenderPayload(payload);
}

void LightComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
    {
        Row* row = m_rows.Find(e);
        // An entity without a light, or one listed twice, is passed over here.
        if (!row)
            continue;
        if (m_table)
        {
            const RenderTransformID h = m_table->FindHandle(e);
            // The entity may have no render handle, in which case there is nothing to remove from
            // the table.
            if (h != kNoRenderTransform)
                m_table->RemoveEntity(m_kind, h);
            if (row->complexity != 0)
                m_shadows->RemoveLight(e);
        }
        row->complexity = 0;
        m_rows.Remove(e);
    }
}

uint32_t LightComponentManager::FindHandle(EntityID entity) const
{
    return m_table ? m_table->FindHandle(entity) : kNoRenderTransform;
}

ForwardPlusLightUpdate* LightComponentManager::CreateUpdateByHandle(uint32_t handle, int32_t kind)
{
    // Returns null when there is no handle or no messaging manager, so each setter checks the
    // result before writing its value. A message that is returned has not been sent until Post is
    // called.
    if (handle == kNoRenderTransform || !m_messaging)
        return nullptr;
    return m_messaging->Create<ForwardPlusLightUpdate>(handle, kind);
}

ForwardPlusLightUpdate* LightComponentManager::CreateUpdate(EntityID entity, int32_t kind)
{
    return CreateUpdateByHandle(FindHandle(entity), kind);
}

void LightComponentManager::Post(ForwardPlusLightUpdate* update)
{
    if (update)
        m_messaging->Post(update);
}

void LightComponentManager::SetEnabledByHandle(uint32_t handle, bool enabled)
{
    if (ForwardPlusLightUpdate* u = CreateUpdateByHandle(handle, ForwardPlusLightUpdate::kEnable))
    {
        u->value.flag = enabled ? 1 : 0;
        Post(u);
    }
}

void LightComponentManager::SetEnabled(EntityID entity, bool enabled) { SetEnabledByHandle(FindHandle(entity), enabled); }

void LightComponentManager::SetComplexity(EntityID entity, int32_t complexity)
{
    Row* row = m_rows.Find(entity);
    if (!row || row->complexity == complexity)
        return;
    // Read before the row is overwritten. Going from 0 to 2 or from 2 to 0 crosses zero and
    // changes the registration; 2 to 3 just sends the message. Setting the present value again
    // does neither.
    const bool wasOn = row->complexity != 0;
    row->complexity = complexity;
    // Kept in the payload as well, so a change made before AttachRender still reaches the render
    // side when the row is queued.
    row->payload.complexity = complexity;
    if (m_shadows && wasOn != (complexity != 0))
    {
        if (complexity != 0)
            m_shadows->AddLight(entity);
        else
            m_shadows->RemoveLight(entity);
    }
    if (ForwardPlusLightUpdate* u = CreateUpdate(entity, ForwardPlusLightUpdate::kDirectionalComplexity))
    {
        u->value.integer = complexity;
        Post(u);
    }
}

void LightComponentManager::SetRadius(EntityID entity, float radius)
{
    if (ForwardPlusLightUpdate* u = CreateUpdate(entity, ForwardPlusLightUpdate::kRadius))
    {
        u->value.real = radius;
        Post(u);
    }
}

void LightComponentManager::SetConeAngle(EntityID entity, float degrees)
{
    if (ForwardPlusLightUpdate* u = CreateUpdate(entity, ForwardPlusLightUpdate::kConeAngle))
    {
        u->value.real = degrees;
        Post(u);
    }
}

LightRenderHandler::~LightRenderHandler()
{
    if (m_receiver)
        m_receiver->Release();
}

SceneLightingSystem* LightRenderHandler::Lighting() const
{
    // Looked up on each use and null when there is no backend or its lighting subsystem is of
    // another type; the callers then drop their batch.
    return m_backend ? dynamic_cast<SceneLightingSystem*>(m_backend->GetSubSystem(SceneGraphBackend::kLighting)) : nullptr;
}

void LightRenderHandler::RegisterMessageReceivers(Messaging::Manager* messaging)
{
    const MessageTypeInfo* type = messaging ? messaging->FindType(ForwardPlusLightUpdate::kCode) : nullptr;
    if (!type)
        return;
    // Made once and reused if registration happens again. The lambda captures this, so the handler
    // must outlive its registration.
    if (!m_receiver)
        m_receiver = Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) { OnUpdates(batch); });
    messaging->GetQueue(type->typeIndex).AddReceiver(&m_receiver, Messaging::ReceiverKind::Render);
}

void LightRenderHandler::UnregisterMessageReceivers(Messaging::Manager* messaging)
{
    const MessageTypeInfo* type = messaging ? messaging->FindType(ForwardPlusLightUpdate::kCode) : nullptr;
    // Takes the receiver off the queue but keeps it; the destructor releases it.
    if (type && m_receiver)
        messaging->GetQueue(type->typeIndex).RemoveReceiver(&m_receiver);
}

void LightRenderHandler::AfterApply(Messaging::Manager* messaging)
{
    // The frame's updates reach lights this apply step created.
    SceneGraphBackend::DeliverInline(messaging, ForwardPlusLightUpdate::kCode);
}

void LightRenderHandler::ApplyAdditions(const uint32_t* handles, const uint64_t* offsets, const fByteBuffer& payload, uint64_t count)
{
    SceneLightingSystem* lighting = Lighting();
    if (!lighting)
        return;
    for (uint64_t i = 0; i < count; ++i)
    {
        // The three arrays run in parallel: offsets[i] is the byte position in the buffer of the
        // payload JoinRenderSide wrote for handles[i].
        const auto& p = *reinterpret_cast<const LightRenderPayload*>(payload.Data() + offsets[i]);
        // Kind 0 takes the directional path, where radius and cone angle are not used. Other kinds
        // are passed on unchanged as local lights.
        if (p.kind == kDirectionalLightKind)
            lighting->AddDirectionalLight(handles[i], p.colour, p.complexity);
        else
            lighting->AddLocalLight(handles[i], uint32_t(p.kind), p.colour, p.radius, p.coneAngle * kLightDegreesToRadians);
    }
}

void LightRenderHandler::ApplyRemovals(const uint32_t* handles, const uint64_t*, uint64_t count, uint64_t)
{
    if (SceneLightingSystem* lighting = Lighting())
        lighting->RemoveLights(handles, uint32_t(count));
}

void LightRenderHandler::OnUpdates(const Messaging::MessageBatch& batch)
{
    SceneLightingSystem* lighting = Lighting();
    if (!lighting)
        return;
    for (Messaging::Message* m : batch)
    {
        // The cast relies on this receiver being added to the ForwardPlusLightUpdate queue alone.
        // Messages apply in batch order, so of two radius changes to one light the later one
        // stands.
        const auto& u = *static_cast<const ForwardPlusLightUpdate*>(m);
        // The kind decides which member carries the value: the colour comes from vector, the
        // enable state from Flag(), the others from the integer or real in value.
        switch (u.kind)
        {
            case ForwardPlusLightUpdate::kEnable: lighting->SetLocalLightOn(u.handle, u.Flag()); break;
            case ForwardPlusLightUpdate::kDirectionalColour: lighting->SetDirectionalColour(u.handle, u.vector); break;
            case ForwardPlusLightUpdate::kDirectionalComplexity: lighting->SetShadowKind(u.handle, u.value.integer); break;
            case ForwardPlusLightUpdate::kLocalKind: lighting->SetLocalLightKind(u.handle, uint32_t(u.value.integer)); break;
            case ForwardPlusLightUpdate::kRadius: lighting->SetLocalLightRadius(u.handle, u.value.real); break;
            case ForwardPlusLightUpdate::kConeAngle:
                lighting->SetSpotAngle(u.handle, u.value.real * kLightDegreesToRadians);
                break;
            default: break;  // the tube length and unknown kinds change nothing
        }
    }
}
