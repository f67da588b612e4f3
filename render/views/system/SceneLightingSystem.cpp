/*
 * Keeps a world's lights in two row tables, directional and local, and feeds them to the main
 * light set, the view system's shadow bindings and the local light listeners. Init builds the
 * target pool, light list, environment map binders, effect nodes and light bindings, and Shutdown
 * takes them down in dependency order. Activate must follow Init, since enabling needs the root
 * node Init makes. Handles map to row numbers, and a removal moves the last row into the gap, so
 * rows, maps and counts change together. The setters for local lights only edit records; listeners
 * get the edits at the next NotifyLights, which ends every OnTransforms. Occlusion messages and
 * scene parameters pass through to the sky occlusion and atmospherics nodes.
 */
#include "render/views/system/SceneLightingSystem.h"

#include "kestro/src/core/world/MessagingManager.h"
#include "render/core/fRenderParameter.h"
#include "render/core/fRenderParameterValues.h"
#include "render/core/material/fRenderLighting.h"
#include "render/core/scene/fRenderBuiltInNode.h"
#include "render/core/scene/fRenderPass.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "render/views/OcclusionMessage.h"
#include "render/views/system/RenderWideNodes.h"
#include "render/views/system/SceneGraphViewSystem.h"

#include <cmath>
#include <new>

namespace
{
// Tested per transform row in OnTransforms; a light whose row lacks the bit keeps the position and
// direction it last had.
constexpr uint8_t kLightTransformChanged = 0x40;
// The environment maps: R16G16B16A16f cubes of 16 texels with 4 mips, unordered access.
constexpr uint8_t kEnvironmentMapFormat = 38;
constexpr uint16_t kEnvironmentMapEdge = 16;
constexpr uint8_t kEnvironmentMapMips = 4;
constexpr uint16_t kEnvironmentMapFlags = 128;

// Scale and bias turn the cosine from the spot's axis into a ramp, cosine * scale + bias, that is
// 1 on the axis and 0 at the cone's edge. The angle is the full cone in radians. For 120 degrees d
// is 0.5, so the scale is 2 and the bias -1: the axis gives 2 * 1 - 1 = 1 and the edge 2 * 0.5 - 1
// = 0.
void SpotFactors(LocalLightRecord& r, float angle)
{
    const float d = std::cos(angle * 0.5f);
    r.spotScale = 1.0f / (1.0f - d);
    r.spotBias = -(r.spotScale * d);
}

// With these values the same ramp gives 1 for every cosine, so the direction of a light that is no
// spot has no effect on it.
void NoSpot(LocalLightRecord& r)
{
    r.spotScale = 0.0f;
    r.spotBias = 1.0f;
}

// The third axis of the orientation (x, y, z, w).
void ForwardAxis(const fQuaternion& q, float out[3])
{
    // The quaternion must have unit length, because the last line uses x² + y² + z² + w² = 1 to do
    // without x and y. Identity (0, 0, 0, 1) gives (0, 0, 1); a quarter turn about y, (0, 0.7071,
    // 0, 0.7071), gives (1, 0, 0).
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    out[0] = 2.0f * x * z + 2.0f * w * y;
    out[1] = 2.0f * y * z - 2.0f * w * x;
    out[2] = 2.0f * z * z + 2.0f * w * w - 1.0f;
}
}  // namespace

SceneLightingSystem::~SceneLightingSystem() { Shutdown(); }

// Runs once until Shutdown clears m_initialised; a further call changes nothing, not even the
// stored pointers. The render system, its pipeline and the device may each be null: the cube maps
// are then not created, but the binders, nodes and light set are still made.
void SceneLightingSystem::Init(SceneGraphBackend* backend, RenderSystem* renderSystem, SceneGraphViewSystem* viewSystem)
{
    if (m_initialised)
        return;
    m_backend = backend;
    m_renderSystem = renderSystem;
    m_viewSystem = viewSystem;
    // A view system passed in wins; otherwise the backend's views slot is asked, so that slot has
    // to be filled before this call. If neither gives one, Bind and Unbind still track their rows
    // but tell nobody.
    if (!m_viewSystem && backend)
        m_viewSystem = dynamic_cast<SceneGraphViewSystem*>(backend->GetSubSystem(SceneGraphBackend::kViews));
    m_initialised = true;
    fRenderPipeline* pipeline = renderSystem ? renderSystem->Pipeline() : nullptr;
    f3dDevice* device = pipeline ? pipeline->Device() : nullptr;
    m_skyResources = renderSystem ? renderSystem->CubeMapPassNode() : nullptr;
    // Made ahead of the effect nodes because the sky occlusion node takes its targets from this
    // pool further down.
    m_pool.reset(new (std::nothrow) fRenderTargetPool(device));
    m_lightList.reset(new (std::nothrow) ForwardPlusLightList(device));
    if (m_lightList)
    {
        // The light list is the listener added here, so from now on each NotifyLights reaches it.
        // Shutdown takes it off the list again before destroying it.
        m_listeners.PushBack(m_lightList.get());
        m_localLightBinder.reset(new (std::nothrow) SceneLocalLightBinder(m_lightList.get()));
    }
    for (fRenderTexture* map : {&m_diffuseMap, &m_specularMap})
        if (f3dTexture* cube = device ? device->CreateTextureCube(kEnvironmentMapFormat, kEnvironmentMapEdge,
                                                                  kEnvironmentMapMips, kEnvironmentMapFlags)
                                      : nullptr)
        {
            map->Wrap(cube);
            cube->Release();
        }
    // The texture binders hold the addresses of the two map members, so they can be made even when
    // no cube was created. For the same reason Shutdown destroys the binders before it releases
    // the maps.
    m_diffuseMapBinder.reset(new (std::nothrow) fTextureParameterBinder("c_envmapDiffuseTexture", &m_diffuseMap));
    m_specularMapBinder.reset(new (std::nothrow) fTextureParameterBinder("c_envmapSpecularTexture", &m_specularMap));
    m_diffuseScale.reset(new (std::nothrow) fFloatParameterBinder("c_envmapDiffuseScale", 1.5f));
    m_speedTreeScale.reset(new (std::nothrow) fFloatParameterBinder("c_speedTreeEnvmapDiffuseScale", 1.0f));

    RenderEffectNodeFactory recording;
    RenderEffectNodeFactory* factory = renderSystem && renderSystem->EffectNodeFactory() ? renderSystem->EffectNodeFactory() : &recording;
    m_root.reset(new (std::nothrow) RenderGroupNode());
    m_atmosphericsQuality = renderSystem ? renderSystem->QualitySettings().backgroundAtmospherics : 0;
    fArray<float> quality;
    quality.PushBack(float(m_atmosphericsQuality));
    m_atmospherics.reset(factory->Create(RenderEffectNodeKind::kAtmospherics, quality));
    m_skyOcclusionNode.reset(factory->Create(RenderEffectNodeKind::kSkyOcclusion, {}));
    // The sky occlusion's maps live in the world's pool from the start: tiles the terrain sends
    // before its targets exist would be dropped.
    if (auto* node = dynamic_cast<fRenderBuiltInNode*>(m_skyOcclusionNode.get()))
    {
        node->SetTargetPool(m_pool.get());
        node->AttachTargets();
    }
    m_skyOcclusion = dynamic_cast<SkyOcclusionReceiver*>(m_skyOcclusionNode.get());
    // A recording node takes the light query as a plain field, any other through SetLightQuery.
    // Both get this object itself, so the node must be destroyed no later than the lighting;
    // Shutdown sees to that.
    if (auto* node = dynamic_cast<RecordingEffectNode*>(m_atmospherics.get()))
        node->lightQuery = this;
    else if (auto* user = dynamic_cast<SceneLightQueryUser*>(m_atmospherics.get()))
        user->SetLightQuery(this);
    // The nodes only hang under this root for now. Nothing of it is in the render system's tree
    // until Enable adds the root there.
    if (m_root)
        for (fRenderNode* node : {m_atmospherics.get(), m_skyOcclusionNode.get()})
            if (node)
                m_root->AddChild(node);
    CreateLightBindings();
    if (m_backend)
    {
        // Joined last, so the listeners' callbacks find the bindings, nodes and binders already
        // made. Shutdown leaves with the same three arguments before it takes anything down.
        m_backend->AddSubSystemListeners(this, this, this);
    }
}

// Makes one binding for the main pass and one for each built-in pass that exists, and files each
// in the table under its pass's id. Only the main binding's state is used as the world's light
// set.
void SceneLightingSystem::CreateLightBindings()
{
    fRenderPipeline* pipeline = m_renderSystem ? m_renderSystem->Pipeline() : nullptr;
    fRenderPassTable* passes = pipeline ? pipeline->GetPassTable() : nullptr;
    m_bindings = new (std::nothrow) fRenderLightingState(passes);
    if (!m_bindings)
        return;
    fRenderPass* lists[6] = {};
    if (passes)
    {
        lists[0] = passes->mainPass;
        const fRenderPassTable::BuiltIn builtIns[5] = {fRenderPassTable::kDepthPass, fRenderPassTable::kDepthNormalPass,
                                                       fRenderPassTable::kShadowPass, fRenderPassTable::kReflectiveShadowPass,
                                                       fRenderPassTable::kHighlightPass};
        for (uint32_t i = 0; i < 5; ++i)
            lists[i + 1] = passes->BuiltInPass(builtIns[i]);
    }
    // Without a main pass list the main binding still carries the light set, at index 0.
    for (uint32_t i = 0; i < 6; ++i)
    {
        // A missing built-in pass is skipped, but i == 0 goes on even with a null pass, because
        // without a main binding MainLightSet would be null and no directional light could be
        // added.
        if (i > 0 && !lists[i])
            continue;
        auto* binding = new (std::nothrow) fRenderLightingBinder(pipeline, lists[i]);
        if (!binding)
            continue;
        const uint32_t index = lists[i] ? lists[i]->Id() : 0;
        // The table takes its own reference and drops the one of a binding it held there.
        m_bindings->Set(index, binding);
        binding->Release();
        if (i == 0)
        {
            // Kept without a reference of its own: the table's reference keeps the binding alive.
            // MainLightSet therefore compares this pointer with the table's entry before it uses
            // it.
            m_mainBinding = binding;
            m_mainListIndex = index;
        }
    }
    // The light set stores a bare pointer to this object, so Shutdown clears the set and lets the
    // table go before resetting it.
    m_lightSetExtra.reset(new (std::nothrow) LightSetExtra());
    if (fRenderLightingState* set = MainLightSet())
        set->extra = m_lightSetExtra.get();
    if (m_renderSystem)
        m_renderSystem->SetLightBindings(m_bindings);
}

// Null when there is no table, no main binding, or when the table now holds another binding at the
// main index. The last check keeps a replaced binding from being dereferenced. The light queries
// then answer null or 0, and AddDirectionalLight adds nothing.
fRenderLightingState* SceneLightingSystem::MainLightSet() const
{
    return m_bindings && m_mainBinding && m_bindings->Get(m_mainListIndex) == m_mainBinding ? m_mainBinding->State()
                                                                                             : nullptr;
}

fRenderDirectionalLight* SceneLightingSystem::DirectionalLight(uint32_t i) const
{
    const fRenderLightingState* set = MainLightSet();
    return set && i < set->directionalCount ? set->directional[i] : nullptr;
}

uint32_t SceneLightingSystem::DirectionalLightCount() const
{
    const fRenderLightingState* set = MainLightSet();
    return set ? set->directionalCount : 0;
}

void* SceneLightingSystem::PointLight(uint32_t i) const
{
    const fRenderLightingState* set = MainLightSet();
    return set && i < set->pointCount ? set->point[i] : nullptr;
}

uint32_t SceneLightingSystem::PointLightCount() const
{
    const fRenderLightingState* set = MainLightSet();
    return set ? set->pointCount : 0;
}

uint32_t SceneLightingSystem::PointLightCapacity() const { return fRenderLightingState::kPoint; }

void* SceneLightingSystem::SpotLight(uint32_t i) const
{
    const fRenderLightingState* set = MainLightSet();
    return set && i < set->spotCount ? set->spot[i] : nullptr;
}

uint32_t SceneLightingSystem::SpotLightCount() const
{
    const fRenderLightingState* set = MainLightSet();
    return set ? set->spotCount : 0;
}

uint32_t SceneLightingSystem::SpotLightCapacity() const { return fRenderLightingState::kSpot; }

void SceneLightingSystem::Activate()
{
    // Joining enables the lighting at once when the render system's nodes exist.
    m_clientLink.Join(m_renderSystem, this, nullptr);
}

void SceneLightingSystem::Deactivate()
{
    m_clientLink.Leave();
}

// Without the root from Init this does nothing and leaves m_enabled at 0, so a later call can
// still succeed. The flag also keeps the root from being added to the tree twice.
void SceneLightingSystem::Enable()
{
    if (m_enabled || !m_root)
        return;
    m_enabled = 1;
    if (m_atmospherics)
        m_atmospherics->Enable();
    if (m_renderSystem && m_renderSystem->RootGroup())
        m_renderSystem->RootGroup()->AddChild(m_root.get());
}

// Only takes the root out of the render tree. The nodes, their targets and all lights stay, so a
// following Enable brings the same lighting back.
void SceneLightingSystem::Disable()
{
    if (!m_enabled)
        return;
    if (m_renderSystem && m_renderSystem->RootGroup())
        m_renderSystem->RootGroup()->RemoveChild(m_root.get());
    m_enabled = 0;
}

void SceneLightingSystem::ApplyQualitySettings(const RenderQualitySettings& settings)
{
    m_atmosphericsQuality = settings.backgroundAtmospherics;
    if (auto* node = dynamic_cast<RecordingEffectNode*>(m_atmospherics.get()))
    {
        fArray<float> quality;
        quality.PushBack(float(m_atmosphericsQuality));
        node->SetParameters(quality);
    }
}

// Ages the pool from the render system's frame only when a backend exists and has no scene
// pipeline; otherwise this call leaves the pool alone.
void SceneLightingSystem::FrameSetUp(float, float)
{
    if (m_backend && !m_backend->HasScenePipeline())
        FrameUpdate();
}

void SceneLightingSystem::FrameUpdate()
{
    // The pool ages its slots and frees the textures of those that stay idle.
    if (m_pool)
        m_pool->ReleaseUnusedSlots();
}

// Packs the binders that exist from the front, with no gaps, and returns how many there are. The
// count n doubles as the write position for the next source: if one of the five own binders is
// missing, the sky occlusion's start at out[4]. The most is five own, six from sky occlusion and
// two from the atmospherics, so the array needs room for 13; a new source raises that number.
uint32_t SceneLightingSystem::ViewBinders(fShaderParameterBinder* out[kViewBinders]) const
{
    uint32_t n = 0;
    for (fShaderParameterBinder* b : {static_cast<fShaderParameterBinder*>(m_diffuseScale.get()),
                                      static_cast<fShaderParameterBinder*>(m_speedTreeScale.get()),
                                      static_cast<fShaderParameterBinder*>(m_diffuseMapBinder.get()),
                                      static_cast<fShaderParameterBinder*>(m_specularMapBinder.get()),
                                      static_cast<fShaderParameterBinder*>(m_localLightBinder.get())})
        if (b)
            out[n++] = b;
    if (m_skyOcclusion)
        n += m_skyOcclusion->ViewBinders(out + n);
    if (auto* globals = dynamic_cast<SceneViewGlobals*>(m_atmospherics.get()))
        n += globals->ViewBinders(out + n);
    return n;
}

// A non-null m_messaging means registered, so a second call adds no second receiver. If the
// manager does not know the occlusion message type, nothing is stored and a later call can try
// again.
void SceneLightingSystem::RegisterMessageReceivers(Messaging::Manager* messaging)
{
    const MessageTypeInfo* type = messaging ? messaging->FindType(OcclusionMessage::kCode) : nullptr;
    if (!type || m_messaging)
        return;
    // Made once and kept through UnregisterMessageReceivers, so registering again uses the same
    // receiver. Shutdown releases it.
    if (!m_occlusionReceiver)
        m_occlusionReceiver = Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) { OnOcclusionMessages(batch); });
    m_messaging = messaging;
    messaging->GetQueue(type->typeIndex).AddReceiver(&m_occlusionReceiver, Messaging::ReceiverKind::Render);
}

// Uses the manager stored at registration, which must therefore still exist when this or Shutdown
// runs.
void SceneLightingSystem::UnregisterMessageReceivers()
{
    if (!m_messaging)
        return;
    if (const MessageTypeInfo* type = m_messaging->FindType(OcclusionMessage::kCode))
        m_messaging->GetQueue(type->typeIndex).RemoveReceiver(&m_occlusionReceiver);
    m_messaging = nullptr;
}

// Handles the batch in order, so a region that arrives ahead of tiles is set before those tiles
// are queued. The cast relies on the receiver being registered only on the occlusion message
// queue. Other message kinds are passed over.
void SceneLightingSystem::OnOcclusionMessages(const Messaging::MessageBatch& batch)
{
    if (!m_skyOcclusion)
        return;
    for (Messaging::Message* m : batch)
    {
        const auto* message = static_cast<const OcclusionMessage*>(m);
        if (message->kind == OcclusionMessage::kTerrainBounds)
        {
            const float minimum[4] = {message->boundsMin[0], message->boundsMin[1], message->boundsMin[2], message->boundsMin[3]};
            const float maximum[4] = {message->boundsMax[0], message->boundsMax[1], message->boundsMax[2], message->boundsMax[3]};
            m_skyOcclusion->SetRegion(minimum, maximum);
        }
        else if (message->kind == OcclusionMessage::kTileUpdates)
            m_skyOcclusion->QueueTiles(message->tiles.Data(), uint32_t(message->tiles.Count()));
    }
}

// Called by the destructor as well; a second call returns at once. The first steps cut off the
// callers (render system, messages, backend), so none of them reaches the lighting while its parts
// are being destroyed.
void SceneLightingSystem::Shutdown()
{
    if (!m_initialised)
        return;
    Deactivate();
    UnregisterMessageReceivers();
    if (m_backend)
    {
        m_backend->RemoveSubSystemListeners(this, this, this);
    }
    if (m_bindings)
    {
        // The render system draws with no table of this world's once it is gone.
        if (m_renderSystem && m_renderSystem->LightBindings() == m_bindings)
            m_renderSystem->SetLightBindings(nullptr);
        // A holder of another reference keeps no pointer to the lights destroyed below.
        if (fRenderLightingState* set = MainLightSet())
            set->Clear();
        m_bindings->Clear();
        m_bindings->Release();
        m_bindings = nullptr;
        m_mainBinding = nullptr;
    }
    m_directionalMap.Clear();
    m_localMap.Clear();
    // The index is unsigned, so the test compares before it decrements: with 3 rows the body sees
    // 2, 1, 0, and with none it never runs. Each row is unbound before its light is released, so
    // the view system lets go of the light while it still exists.
    for (uint64_t i = m_directionalRows.Count(); i-- > 0;)
    {
        Unbind(m_directionalRows[i]);
        m_directionalRows[i].light->Release();
    }
    m_directionalRows.Clear();
    m_localHandles.Clear();
    m_localLights.Clear();
    m_litLocal = 0;
    PublishCounts();
    // Hands the listeners an empty list while the light list still exists, so they stop holding
    // the lights that were just cleared.
    NotifyLights();
    m_lightSetExtra.reset();
    // The children are owned by the unique pointers and not by the root, so they leave it before
    // they are destroyed.
    if (m_root)
        for (fRenderNode* node : {m_atmospherics.get(), m_skyOcclusionNode.get()})
            if (node)
                m_root->RemoveChild(node);
    m_atmospherics.reset();
    // Its maps go back to the pool, which outlives it.
    m_skyOcclusion = nullptr;
    m_skyOcclusionNode.reset();
    m_root.reset();
    m_diffuseScale.reset();
    m_speedTreeScale.reset();
    m_specularMapBinder.reset();
    m_diffuseMapBinder.reset();
    m_diffuseMap.Release();
    m_specularMap.Release();
    m_atmosphericsParameters.reset();
    // The listener list holds bare pointers, so the light list is taken off it first. The binder
    // made from the light list goes before the list too.
    m_listeners.RemoveAll(m_lightList.get());
    m_localLightBinder.reset();
    m_lightList.reset();
    if (m_pool)
        m_pool->Reset();
    m_pool.reset();
    if (m_occlusionReceiver)
        m_occlusionReceiver->Release();
    m_occlusionReceiver = nullptr;
    // Lets Init run again on the same object.
    m_initialised = false;
    m_backend = nullptr;
}

bool SceneLightingSystem::ShadowsOn() const
{
    return m_renderSystem && m_renderSystem->QualitySettings().shadowQuality != 0;
}

// Adds a shadow binding when the row has none yet, its shadow kind is not 0 and the quality
// settings have shadows on. The bound flag is set even without a view system, so each Unbind pairs
// with one Bind.
void SceneLightingSystem::Bind(DirectionalRow& row)
{
    if (row.bound || row.shadowKind == 0 || !ShadowsOn())
        return;
    row.bound = true;
    if (m_viewSystem)
        m_viewSystem->AddBinding(row.light, uint32_t(row.shadowKind));
}

void SceneLightingSystem::Unbind(DirectionalRow& row)
{
    if (!row.bound)
        return;
    row.bound = false;
    if (m_viewSystem)
        m_viewSystem->RemoveBinding(row.light);
}

// The light is refused when there is no light set, when the handle is already known or when the
// set is full. The row holds the light's creation reference until RemoveDirectionalRow or Shutdown
// releases it. The direction is not set here; it comes with the first changed transform in
// OnTransforms.
void SceneLightingSystem::AddDirectionalLight(uint32_t handle, const float colour[3], int32_t shadowKind)
{
    // The main light set has three places; later lights get no light object at all.
    fRenderLightingState* set = MainLightSet();
    if (!set || m_directionalMap.Contains(handle) || set->directionalCount >= kMaxDirectionalLights)
        return;
    auto* light = new (std::nothrow) fRenderDirectionalLight();
    if (!light)
        return;
    light->colour[0] = colour[0];
    light->colour[1] = colour[1];
    light->colour[2] = colour[2];
    light->colour[3] = 1.0f;
    set->AddDirectionalLight(light);
    m_directionalRows.PushBack({handle, light, shadowKind, false});
    m_directionalMap.Insert(handle, uint32_t(m_directionalRows.Count() - 1));
    // Binds the row inside the array, not the temporary that was pushed, because Bind writes the
    // bound flag into the row it is given.
    Bind(m_directionalRows.Back());
    PublishCounts();
}

// A known handle is left as it is; changes go through the setters. Position and direction start at
// zero and are filled by OnTransforms.
void SceneLightingSystem::AddLocalLight(uint32_t handle, uint32_t kind, const float colour[4], float radius, float angle)
{
    if (m_localMap.Contains(handle))
        return;
    LocalLightRecord r{};
    r.kind = kind;
    NoSpot(r);
    r.colour[0] = colour[0];
    r.colour[1] = colour[1];
    r.colour[2] = colour[2];
    r.radius = radius;
    // Precomputed from the radius: a radius of 10 gives 0.01. SetLocalLightRadius has to keep the
    // two fields in step.
    r.inverseRadiusSquared = 1.0f / (radius * radius);
    // The switched-off bit is masked out first, so a spot that starts off (0x82) still compares
    // equal to 2 and gets its factors.
    if ((kind & ~LocalLightRecord::kSwitchedOff) == LocalLightRecord::kSpot)
        SpotFactors(r, angle);
    m_localHandles.PushBack(handle);
    m_localLights.PushBack(r);
    m_localMap.Insert(handle, uint32_t(m_localHandles.Count() - 1));
    if (!(kind & LocalLightRecord::kSwitchedOff))
        ++m_litLocal;
    PublishCounts();
    NotifyLights();
}

// Has to follow every change to the row tables or the lit count. The three stores are separate and
// relaxed, so another thread may read a new value of one beside an old value of another.
void SceneLightingSystem::PublishCounts()
{
    m_publishedDirectional.store(uint32_t(m_directionalRows.Count()), std::memory_order_relaxed);
    m_publishedLocal.store(uint32_t(m_localHandles.Count()), std::memory_order_relaxed);
    m_publishedLit.store(m_litLocal, std::memory_order_relaxed);
}

// The light leaves the shadow bindings and the light set before its reference is released, so
// neither keeps a pointer to a destroyed light. The caller publishes the counts.
void SceneLightingSystem::RemoveDirectionalRow(uint32_t row)
{
    DirectionalRow& r = m_directionalRows[row];
    Unbind(r);
    if (fRenderLightingState* set = MainLightSet())
        for (uint8_t i = 0; i < set->directionalCount; ++i)
            if (set->directional[i] == r.light)
            {
                // The last light takes the removed one's place.
                set->directional[i] = set->directional[--set->directionalCount];
                set->directional[set->directionalCount] = nullptr;
                break;
            }
    r.light->Release();
    // Must come before the move below: r refers to this row's place, and once the last row is
    // copied there r.handle is the moved light's.
    m_directionalMap.Erase(r.handle);
    const uint32_t last = uint32_t(m_directionalRows.Count() - 1);
    if (row != last)
    {
        // Removing row 0 of A, B, C puts C in row 0 and points C's map entry to 0, giving C, B.
        // Row order therefore means nothing, and row numbers do not survive a removal.
        m_directionalRows[row] = m_directionalRows[last];
        m_directionalMap[m_directionalRows[row].handle] = row;
    }
    m_directionalRows.Erase(last);
}

// Handles and records are parallel arrays, so both get the same move and the same erase. A light
// that is switched off was not in the lit count and is not taken off it. Publishing and notifying
// are left to RemoveLights.
void SceneLightingSystem::RemoveLocalRow(uint32_t row)
{
    if (!(m_localLights[row].kind & LocalLightRecord::kSwitchedOff))
        --m_litLocal;
    m_localMap.Erase(m_localHandles[row]);
    const uint32_t last = uint32_t(m_localHandles.Count() - 1);
    if (row != last)
    {
        m_localHandles[row] = m_localHandles[last];
        m_localLights[row] = m_localLights[last];
        m_localMap[m_localHandles[row]] = row;
    }
    m_localHandles.Erase(last);
    m_localLights.Erase(last);
}

// Looks in the directional table first, then the local one; a handle in neither is skipped.
// Listeners are told after each local removal, while the counts are published once at the end.
void SceneLightingSystem::RemoveLights(const uint32_t* handles, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        if (const uint32_t* row = m_directionalMap.Find(handles[i]))
            RemoveDirectionalRow(*row);
        else if (const uint32_t* local = m_localMap.Find(handles[i]))
        {
            RemoveLocalRow(*local);
            NotifyLights();
        }
    }
    PublishCounts();
}

fRenderDirectionalLight* SceneLightingSystem::FindDirectionalLight(uint32_t handle) const
{
    const uint32_t* row = m_directionalMap.Find(handle);
    return row ? m_directionalRows[*row].light : nullptr;
}

// The pointer goes into the record array, so it holds only until a local light is added or
// removed.
const LocalLightRecord* SceneLightingSystem::FindLocalLight(uint32_t handle) const
{
    const uint32_t* row = m_localMap.Find(handle);
    return row ? &m_localLights[*row] : nullptr;
}

void SceneLightingSystem::SetDirectionalColour(uint32_t handle, const float colour[3])
{
    if (fRenderDirectionalLight* light = FindDirectionalLight(handle))
    {
        light->colour[0] = colour[0];
        light->colour[1] = colour[1];
        light->colour[2] = colour[2];
        light->colour[3] = 1.0f;
    }
}

// The view system gets the kind only when a binding is added, so a change from 1 to 2 takes the
// binding off and adds it anew. A change to 0 leaves the light unbound. An equal kind returns
// early and keeps the existing binding.
void SceneLightingSystem::SetShadowKind(uint32_t handle, int32_t kind)
{
    const uint32_t* row = m_directionalMap.Find(handle);
    if (!row)
        return;
    DirectionalRow& r = m_directionalRows[*row];
    if (r.shadowKind == kind)
        return;
    Unbind(r);
    r.shadowKind = kind;
    Bind(r);
}

void SceneLightingSystem::SetLocalLightOn(uint32_t handle, bool on)
{
    if (const uint32_t* row = m_localMap.Find(handle))
    {
        uint32_t& kind = m_localLights[*row].kind;
        const bool wasOn = !(kind & LocalLightRecord::kSwitchedOff);
        // Only the top bit changes, so a spot goes from 2 to 0x82 and back to 2 with its type
        // kept.
        kind = on ? kind & ~LocalLightRecord::kSwitchedOff : kind | LocalLightRecord::kSwitchedOff;
        // The lit count moves only on a real change; switching on a light that is already on would
        // otherwise count it twice.
        if (wasOn != on)
        {
            m_litLocal = on ? m_litLocal + 1 : m_litLocal - 1;
            PublishCounts();
        }
    }
}

// The kind is passed without the switched-off bit, and the light's own bit is carried over, so a
// light that is off stays off. Changing to a spot does not compute its factors: SetSpotAngle has
// to follow.
void SceneLightingSystem::SetLocalLightKind(uint32_t handle, uint32_t kind)
{
    if (const uint32_t* row = m_localMap.Find(handle))
    {
        LocalLightRecord& r = m_localLights[*row];
        r.kind = kind | (r.kind & LocalLightRecord::kSwitchedOff);
        if (kind != LocalLightRecord::kSpot)
            NoSpot(r);
    }
}

void SceneLightingSystem::SetLocalLightRadius(uint32_t handle, float radius)
{
    if (const uint32_t* row = m_localMap.Find(handle))
    {
        m_localLights[*row].radius = radius;
        m_localLights[*row].inverseRadiusSquared = 1.0f / (radius * radius);
    }
}

// Ignored for a light that is not a spot at this moment, so when both change, the kind must be set
// before the angle.
void SceneLightingSystem::SetSpotAngle(uint32_t handle, float angle)
{
    if (const uint32_t* row = m_localMap.Find(handle))
    {
        LocalLightRecord& r = m_localLights[*row];
        if ((r.kind & ~LocalLightRecord::kSwitchedOff) == LocalLightRecord::kSpot)
            SpotFactors(r, angle);
    }
}

// Passes the whole array, switched-off lights included, and a count of 0 when it is empty. The
// pointer is to the array's own storage, which a later add can move, so a listener must copy what
// it wants to keep.
void SceneLightingSystem::NotifyLights()
{
    for (LocalLightArrayListener* l : m_listeners)
        l->OnLocalLights(m_localLights.Data(), uint32_t(m_localLights.Count()));
}

void SceneLightingSystem::OnTransforms(const int32_t* handleToRow, const fTransformQ* transforms, const uint8_t* flags)
{
    const uint64_t handles = m_backend ? m_backend->HandleIndexLength() : 0;
    // Gives the transform row of a light that changed, or -1 when there is no index, the handle
    // lies past its end, it has no row, or the row's changed bit is clear. Without a backend the
    // length is 0, so no light is touched.
    auto changedRow = [&](uint32_t handle) -> int32_t {
        if (!handleToRow || handle >= handles)
            return -1;
        const int32_t row = handleToRow[handle];
        return row >= 0 && (flags[row] & kLightTransformChanged) ? row : -1;
    };
    for (DirectionalRow& r : m_directionalRows)
    {
        const int32_t row = changedRow(r.handle);
        if (row >= 0)
            ForwardAxis(transforms[row].orientation, r.light->direction);
    }
    for (uint64_t i = 0; i < m_localHandles.Count(); ++i)
    {
        const int32_t row = changedRow(m_localHandles[i]);
        if (row < 0)
            continue;
        LocalLightRecord& l = m_localLights[i];
        const fVector3& p = transforms[row].position;
        l.position[0] = p[0];
        l.position[1] = p[1];
        l.position[2] = p[2];
        ForwardAxis(transforms[row].orientation, l.direction);
    }
    // Sent even when no light has moved, because this is also how on/off, kind, radius and angle
    // changes reach the listeners.
    NotifyLights();
}

// Takes only groups and reads two entries from them, Atmospherics and Envmaps. Each may be
// missing, and what it would have set then keeps its value.
void SceneLightingSystem::ApplyParameter(const fRenderParameter& value)
{
    if (value.GetKind() != kRenderParameterGroup)
        return;
    const auto& table = static_cast<const fRenderParameterGroup&>(value);
    const SymbolHandle atmospherics("Atmospherics");
    if (const fRenderParameter* entry = table.FindChild(atmospherics); entry && entry->GetKind() == kRenderParameterGroup)
    {
        // Values the node has keep their place; an entry's new names join them.
        if (!m_atmosphericsParameters)
            m_atmosphericsParameters.reset(static_cast<fRenderParameterGroup*>(entry->Clone()));
        else
        {
            m_atmosphericsParameters->CopyFrom(*entry);
            // Adds clones of the names the kept group lacks, so it grows to the union of all
            // entries seen: if it holds A and B and the entry brings B and C, C is added and A
            // stays.
            for (auto& child : static_cast<const fRenderParameterGroup&>(*entry).GetChildren())
                if (!m_atmosphericsParameters->FindChild(child.key))
                    m_atmosphericsParameters->AddChild(child.Value()->Clone());
        }
        // The node is given the new entry and not the merged group, so only the values that came
        // in now are applied.
        if (auto* user = dynamic_cast<SceneParameterUser*>(m_atmospherics.get()))
            user->ApplyParameters(static_cast<const fRenderParameterGroup&>(*entry));
    }
    const SymbolHandle envmaps("Envmaps");
    const fRenderParameter* entry = table.FindChild(envmaps);
    if (!entry || entry->GetKind() != kRenderParameterGroup)
        return;
    const auto& e = static_cast<const fRenderParameterGroup&>(*entry);
    const SymbolHandle scale("Envmaps.Scale"), speedTree("Envmaps.SpeedTreeScale");
    // A missing name and a value that is not a float both end as a null pointer here, and the
    // scale keeps its last value, at first the 1.5 from Init.
    if (const auto* f = dynamic_cast<const fRenderParameterFloat*>(e.FindChild(scale)); f && m_diffuseScale)
        m_diffuseScale->value = f->GetValue();
    if (const auto* f = dynamic_cast<const fRenderParameterFloat*>(e.FindChild(speedTree)); f && m_speedTreeScale)
        m_speedTreeScale->value = f->GetValue();
}

// Without a render system that has a pipeline the world gets no lighting system at all. Init is
// given no view system here and looks it up in the backend, so the views must be in their slot
// before this is called.
void CreateWorldLightingSystem(SceneGraphBackend& backend, RenderSystem* renderSystem)
{
    if (!renderSystem || !renderSystem->Pipeline())
        return;
    auto* system = new (std::nothrow) SceneLightingSystem();
    if (!system)
        return;
    backend.SetSubSystem(SceneGraphBackend::kLighting, system);
    system->Init(&backend, renderSystem);
}
