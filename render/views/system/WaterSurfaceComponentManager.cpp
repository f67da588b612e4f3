// Water surfaces on the simulation side and their render handler over the render system's water
// node.
#include "render/views/system/WaterSurfaceComponentManager.h"

#include "render/views/ComponentChangeList.h"
#include "render/views/RenderComponentRows.h"
#include "render/views/RenderComponentTable.h"
#include "render/views/system/RenderSystem.h"
#include "render/views/system/SceneLightingSystem.h"
#include "render/views/system/fRenderWaterNode.h"

#include <cstring>

namespace
{
// Bit of a row's transform flags; OnTransforms leaves a surface where it is when its row lacks the
// bit.
constexpr uint8_t kWaterRowMoved = 0x40;
constexpr uint16_t kWaterCaptureViewFlag = 0x08;
constexpr uint32_t kWaterNoSceneDrawsFlag = 0x20;
constexpr uint32_t kWaterCastersOnlyFlag = 0x40;
}  // namespace

WaterSurfaceComponentManager::WaterSurfaceComponentManager() : ComponentManagerBase(fStringA("WaterSurface")) {}

WaterSurfaceComponentManager::~WaterSurfaceComponentManager() { Shutdown(); }

void WaterSurfaceComponentManager::Init(ComponentManagerSet*, World*, ScriptContextProvider*) {}

// The rows stay. With the table null, later additions are only recorded in the rows and queue
// nothing for the render side.
void WaterSurfaceComponentManager::Shutdown() { m_table = nullptr; }

void WaterSurfaceComponentManager::AttachRender(RenderComponentTable* table, SceneGraphBackend* backend)
{
    // While a table is attached a second call does nothing, so one handler is registered per
    // attachment.
    if (!table || !backend || m_table)
        return;
    m_table = table;
    m_kind = backend->RegisterHandler(new WaterSurfaceRenderHandler(backend), "WaterSurface");
    // Entities added earlier had no table to queue on, so they are queued now with the radius kept
    // in their row. This must follow the registration, because each addition carries m_kind.
    for (uint64_t i = 0; i < m_rows.Count(); ++i)
        JoinRenderSide(m_rows.Entity(i), *m_rows.Find(m_rows.Entity(i)));
}

void WaterSurfaceComponentManager::JoinRenderSide(EntityID entity, float radius)
{
    // The radius's four bytes go into the memory the queue hands back; ApplyAdditions reads them
    // again from the payload at the record's offset.
    std::memcpy(m_table->QueueAddition(entity, m_kind, 4, 4), &radius, 4);
}

bool WaterSurfaceComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& r : batch)
    {
        // Without a spec the radius is 0, which leaves the surface at the mesh's own area.
        const float radius = r.spec ? static_cast<const WaterSurfaceSpec*>(r.spec)->radius : 0.0f;
        // The row is written whether or not a table is attached, since AttachRender builds its
        // late additions from the rows.
        m_rows.Set(r.entity, radius);
        if (m_table)
            JoinRenderSide(r.entity, radius);
    }
    return true;
}

void WaterSurfaceComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    RemoveRenderComponentRows(m_rows, m_table, m_kind, entities);
}

WaterSurfaceRenderHandler::~WaterSurfaceRenderHandler()
{
    // The backend holds this object in three listener lists, so a handler destroyed while attached
    // has to take itself out of them first.
    if (m_attached && m_backend)
        OnRendererDetach(*m_backend);
}

void WaterSurfaceRenderHandler::OnRendererAttach(SceneGraphBackend& backend, void*, void* second)
{
    if (m_attached)
        return;
    m_backend = &backend;
    m_renderSide = second;
    // Each step may come out null: without a lighting system, render system or water node the
    // handler still attaches and listens, but ApplyAdditions then creates no surfaces.
    auto* lighting = dynamic_cast<SceneLightingSystem*>(backend.GetSubSystem(SceneGraphBackend::kLighting));
    m_renderSystem = lighting ? lighting->GetRenderSystem() : nullptr;
    m_lightBindings = lighting ? lighting->LightBindings() : nullptr;
    m_water = m_renderSystem ? dynamic_cast<fRenderWaterNode*>(m_renderSystem->WaterNode()) : nullptr;
    backend.AddTransformListener(this);
    backend.AddViewPassListener(this);
    backend.AddParameterListener(this);
    m_attached = true;
}

void WaterSurfaceRenderHandler::OnRendererDetach(SceneGraphBackend& backend)
{
    if (!m_attached)
        return;
    // Must run while m_water is still set, because the surfaces are given back through that node.
    DestroyAll();
    backend.RemoveTransformListener(this);
    backend.RemoveViewPassListener(this);
    backend.RemoveParameterListener(this);
    m_water = nullptr;
    m_attached = false;
}

void WaterSurfaceRenderHandler::DestroyAll()
{
    for (const Entry& e : m_entries)
        if (m_water)
            m_water->DestroySurface(e.surface);
    m_entries.Clear();
    m_map.Clear();
    m_publishedSurfaces.store(0, std::memory_order_relaxed);
}

const fRenderWaterSurface* WaterSurfaceRenderHandler::FindSurface(uint32_t handle) const
{
    // Find yields a pointer to the stored value, null for an unknown handle, hence the second
    // dereference.
    fRenderWaterSurface* const* s = m_map.Find(handle);
    return s ? *s : nullptr;
}

void WaterSurfaceRenderHandler::ApplyAdditions(const uint32_t* handles, const uint64_t* offsets, const fByteBuffer& payload,
                                               uint64_t count)
{
    if (!m_water)
        return;
    for (uint64_t i = 0; i < count; ++i)
    {
        // Also catches repeats within one batch: for handles {7, 7} the first round inserts 7 and
        // the second skips it.
        if (m_map.Contains(handles[i]))
            continue;
        fRenderWaterSurface* s = m_water->CreateSurface(0, m_renderSide, m_lightBindings);
        if (!s)
            continue;
        float radius = 0.0f;
        // The offset is compared with the size first so that the unsigned subtraction can't wrap.
        // With a payload of 10 bytes and an offset of 8 only 2 bytes are left, fewer than the 4
        // needed, and the radius stays 0.
        if (offsets && offsets[i] < payload.Size() && payload.Size() - offsets[i] >= sizeof(radius))
            std::memcpy(&radius, payload.Data() + offsets[i], sizeof(radius));
        s->CoverRadius(radius);
        // The array and the map always change together: the array gives the per-frame loops their
        // order, the map finds a surface by handle.
        m_entries.PushBack({s, handles[i]});
        m_map.Insert(handles[i], s);
    }
    m_publishedSurfaces.store(uint32_t(m_entries.Count()), std::memory_order_relaxed);
}

void WaterSurfaceRenderHandler::ApplyRemovals(const uint32_t* handles, const uint64_t*, uint64_t count, uint64_t)
{
    for (uint64_t i = 0; i < count; ++i)
    {
        fRenderWaterSurface* const* found = m_map.Find(handles[i]);
        if (!found)
            continue;
        // The pointer is copied out because found points into the map, whose entry is erased
        // below.
        fRenderWaterSurface* s = *found;
        // Walking down keeps the indices still to be visited valid after an Erase. The entry goes
        // before the surface is destroyed, so no entry is left with a dead pointer.
        for (uint64_t j = m_entries.Count(); j-- > 0;)
            if (m_entries[j].surface == s)
                m_entries.Erase(j);
        if (m_water)
            m_water->DestroySurface(s);
        m_map.Erase(handles[i]);
    }
    m_publishedSurfaces.store(uint32_t(m_entries.Count()), std::memory_order_relaxed);
}

void WaterSurfaceRenderHandler::OnTransforms(const int32_t* handleToRow, const fTransformQ* transforms, const uint8_t* flags)
{
    // Length of handleToRow; a handle at or past it has no slot to read. Without a backend it is 0
    // and nothing moves.
    const uint64_t handles = m_backend ? m_backend->HandleIndexLength() : 0;
    for (const Entry& e : m_entries)
    {
        if (!handleToRow || e.handle >= handles)
            continue;
        const int32_t row = handleToRow[e.handle];
        // The row is tested first because a negative one can't index flags or transforms.
        if (row < 0 || !(flags[row] & kWaterRowMoved))
            continue;
        const fVector3& p = transforms[row].position;
        const float position[4] = {p[0], p[1], p[2], p[3]};
        e.surface->SetPosition(position);
    }
}

void WaterSurfaceRenderHandler::OnViews(const SceneViewInfo* views, uint32_t count)
{
    for (const Entry& e : m_entries)
    {
        // The ocean runs on the device only while a view's camera sees the simulated sea.
        bool simulated = false;
        // Stays null until a view passes the filter below, and ends as the camera of the last view
        // that did.
        const float* camera = nullptr;
        for (uint32_t v = 0; v < count; ++v)
        {
            const SceneViewInfo& view = views[v];
            // Water casts no shadow: not in the cascades' views either.
            if ((view.flags & kWaterCaptureViewFlag) || (view.settingsFlags & (kWaterNoSceneDrawsFlag | kWaterCastersOnlyFlag)) ||
                !view.drawLists)
                continue;
            camera = view.position;
            // One view is enough: if the first camera sees the simulated sea and the second
            // doesn't, the result stays true, and once true the later views are not asked.
            simulated = simulated || e.surface->SimulatedFrom(view.position);
            // The list gets the address of the item inside the surface, and
            // WaterSurfaceDrawNode::Execute reaches the surface through it, so the surface has to
            // outlive the drawing of these lists.
            view.drawLists->Append(e.surface->drawItem.pass, &e.surface->drawItem, -1);
        }
        // Written on every call, so a surface that no drawing view sees falls back to false;
        // ApplySurface then picks the flat sea for it.
        e.surface->drawsMaps = simulated;
        // The surface keeps one set of tiles, drawn after every view is known: their levels follow
        // the last drawing view's camera, so they are worked out once, for that view.
        if (frWaterSurfaceRenderer* renderer = e.surface->Renderer(); renderer && camera)
            renderer->PrepareView(camera);
    }
}
