#include "render/views/system/SceneLightingSystem.h"

#include "render/core/fRenderParameter.h"
#include "render/core/fRenderParameterValues.h"
#include "render/core/material/fRenderLighting.h"
#include "render/views/system/SceneGraphViewSystem.h"

#include <cmath>
#include <new>

namespace
{
constexpr uint8_t kLightTransformChanged = 0x40;

void SpotFactors(LocalLightRecord& r, float angle)
{
    const float d = std::cos(angle * 0.5f);
    r.spotScale = 1.0f / (1.0f - d);
    r.spotBias = -(r.spotScale * d);
}

void NoSpot(LocalLightRecord& r)
{
    r.spotScale = 0.0f;
    r.spotBias = 1.0f;
}

// The third axis of the orientation (x, y, z, w).
void ForwardAxis(const fQuaternion& q, float out[3])
{
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    out[0] = 2.0f * x * z + 2.0f * w * y;
    out[1] = 2.0f * y * z - 2.0f * w * x;
    out[2] = 2.0f * z * z + 2.0f * w * w - 1.0f;
}
}  // namespace

SceneLightingSystem::~SceneLightingSystem() { Shutdown(); }

void SceneLightingSystem::Init(SceneGraphBackend* backend, RenderSystem* renderSystem, SceneGraphViewSystem* viewSystem)
{
    m_backend = backend;
    m_renderSystem = renderSystem;
    m_viewSystem = viewSystem;
    m_initialised = true;
    if (m_backend)
    {
        m_backend->AddSubSystemListeners(this, this, this);
    }
}

void SceneLightingSystem::Activate()
{
    m_clientLink.Join(m_renderSystem, this, nullptr);
}

void SceneLightingSystem::Deactivate()
{
    m_clientLink.Leave();
}

void SceneLightingSystem::Enable() { m_enabled = 1; }

void SceneLightingSystem::Disable() { m_enabled = 0; }

void SceneLightingSystem::Shutdown()
{
    if (!m_initialised)
        return;
    Deactivate();
    if (m_backend)
    {
        m_backend->RemoveSubSystemListeners(this, this, this);
    }
    m_directionalMap.Clear();
    m_localMap.Clear();
    for (uint64_t i = m_directionalRows.Count(); i-- > 0;)
    {
        Unbind(m_directionalRows[i]);
        m_directionalRows[i].light->Release();
    }
    m_directionalRows.Clear();
    m_directionalCount = 0;
    m_localHandles.Clear();
    m_localLights.Clear();
    NotifyLights();
    m_initialised = false;
    m_backend = nullptr;
}

bool SceneLightingSystem::ShadowsOn() const
{
    return m_renderSystem && m_renderSystem->QualitySettings().shadowQuality != 0;
}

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

void SceneLightingSystem::AddDirectionalLight(uint32_t handle, const float colour[3], int32_t shadowKind)
{
    // The main light set has three places; later lights get no light object at all.
    if (m_directionalMap.Contains(handle) || m_directionalCount == kMaxDirectionalLights)
        return;
    auto* light = new (std::nothrow) fRenderDirectionalLight();
    if (!light)
        return;
    light->colour[0] = colour[0];
    light->colour[1] = colour[1];
    light->colour[2] = colour[2];
    light->colour[3] = 1.0f;
    m_directional[m_directionalCount++] = light;
    m_directionalRows.PushBack({handle, light, shadowKind, false});
    m_directionalMap.Insert(handle, uint32_t(m_directionalRows.Count() - 1));
    Bind(m_directionalRows.Back());
}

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
    r.inverseRadiusSquared = 1.0f / (radius * radius);
    if ((kind & ~LocalLightRecord::kSwitchedOff) == LocalLightRecord::kSpot)
        SpotFactors(r, angle);
    m_localHandles.PushBack(handle);
    m_localLights.PushBack(r);
    m_localMap.Insert(handle, uint32_t(m_localHandles.Count() - 1));
    NotifyLights();
}

void SceneLightingSystem::RemoveDirectionalRow(uint32_t row)
{
    DirectionalRow& r = m_directionalRows[row];
    Unbind(r);
    for (uint32_t i = 0; i < m_directionalCount; ++i)
        if (m_directional[i] == r.light)
        {
            m_directional[i] = m_directional[--m_directionalCount];
            m_directional[m_directionalCount] = nullptr;
            break;
        }
    r.light->Release();
    m_directionalMap.Erase(r.handle);
    const uint32_t last = uint32_t(m_directionalRows.Count() - 1);
    if (row != last)
    {
        m_directionalRows[row] = m_directionalRows[last];
        m_directionalMap[m_directionalRows[row].handle] = row;
    }
    m_directionalRows.Erase(last);
}

void SceneLightingSystem::RemoveLocalRow(uint32_t row)
{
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
}

fRenderDirectionalLight* SceneLightingSystem::FindDirectionalLight(uint32_t handle) const
{
    const uint32_t* row = m_directionalMap.Find(handle);
    return row ? m_directionalRows[*row].light : nullptr;
}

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
        kind = on ? kind & ~LocalLightRecord::kSwitchedOff : kind | LocalLightRecord::kSwitchedOff;
    }
}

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

void SceneLightingSystem::SetSpotAngle(uint32_t handle, float angle)
{
    if (const uint32_t* row = m_localMap.Find(handle))
    {
        LocalLightRecord& r = m_localLights[*row];
        if ((r.kind & ~LocalLightRecord::kSwitchedOff) == LocalLightRecord::kSpot)
            SpotFactors(r, angle);
    }
}

void SceneLightingSystem::NotifyLights()
{
    for (LocalLightArrayListener* l : m_listeners)
        l->OnLocalLights(m_localLights.Data(), uint32_t(m_localLights.Count()));
}

void SceneLightingSystem::OnTransforms(const int32_t* handleToRow, const fTransformQ* transforms, const uint8_t* flags)
{
    const uint64_t handles = m_backend ? m_backend->HandleIndexLength() : 0;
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
    NotifyLights();
}

void SceneLightingSystem::ApplyParameter(const fRenderParameter& value)
{
    if (value.GetKind() != kRenderParameterGroup)
        return;
    const auto& table = static_cast<const fRenderParameterGroup&>(value);
    const SymbolHandle envmaps("Envmaps");
    const fRenderParameter* entry = table.FindChild(envmaps);
    if (!entry || entry->GetKind() != kRenderParameterGroup)
        return;
    const auto& e = static_cast<const fRenderParameterGroup&>(*entry);
    const SymbolHandle scale("Envmaps.Scale"), speedTree("Envmaps.SpeedTreeScale");
    if (const auto* f = dynamic_cast<const fRenderParameterFloat*>(e.FindChild(scale)))
        m_envmapDiffuseScale = f->GetValue();
    if (const auto* f = dynamic_cast<const fRenderParameterFloat*>(e.FindChild(speedTree)))
        m_speedTreeEnvmapDiffuseScale = f->GetValue();
}
