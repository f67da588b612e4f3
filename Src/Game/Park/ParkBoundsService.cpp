// The park bounds service: boundary entities, terrain strips and the box.
#include "Src/Game/Park/ParkBoundsService.h"

#include "Src/Game/GameLog.h"
#include "Src/Game/Park/ParkThemingComponentManager.h"
#include "data/prefab/EntityCreateParams.h"
#include "data/prefab/PrefabManager.h"
#include "data/prefab/PropertyValues.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectFormat.h"

#include <cmath>
#include <new>

const uint32_t ParkBoundsService::kServiceTypeId = fTakeWorldServiceTypeId();

namespace
{
// Holds a mutex until the end of the scope, so every early return unlocks it. Methods whose names
// end in Locked do not take m_lock themselves: their caller must hold it.
template <typename Mutex>
struct ScopedTaskLock
{
    explicit ScopedTaskLock(Mutex& m) : mutex(m) { mutex.Lock(); }
    ~ScopedTaskLock() { mutex.Unlock(); }
    Mutex& mutex;
};

// A straight edge as a cubic: control points a third and two thirds along.
TerrainDecalEdge StraightEdge(float ax, float az, float bx, float bz)
{
    // Evenly spaced control points make the cubic a straight line: (0,0) to (3,0) gives (0,0),
    // (1,0), (2,0). The end point is not stored; it is the start of the next edge, so edges must
    // follow each other round a closed outline.
    const float dx = bx - ax, dz = bz - az;
    return {{ax, az}, {ax + dx / 3.0f, az + dz / 3.0f}, {ax + dx * 2.0f / 3.0f, az + dz * 2.0f / 3.0f}};
}
} // namespace

EntityID PrefabParkBoundaryEntities::Create(const fVector3& position, const fVector3& rotation, const fVector3& halfSize)
{
    if (!m_prefabs)
        return kNoEntity;
    auto* values = new (std::nothrow) Prefabs::PropertyValues();
    if (values)
    {
        values->SetVector3("Position", position);
        values->SetVector3("Rotation", rotation);
        values->SetVector3("HalfSize", halfSize);
    }
    Prefabs::EntityCreateParams request;
    request.prefabName = kPrefab;
    request.propertyValues = values;
    // The id is what DestroyEntitiesLocked later hands to Destroy, so it must reach the caller's
    // list.
    const EntityID id = m_prefabs->QueueCreateEntity(request);
    request.Release();
    return id;
}

void PrefabParkBoundaryEntities::Destroy(EntityID entity)
{
    if (m_entities)
        m_entities->DestroyEntity(entity);
}

void ParkBoundsDecalParameters::Apply(f3dxEffect* effect)
{
    if (const f3dxEffectParam* parameter = effect ? effect->FindParameter(kParameter, false) : nullptr)
        effect->SetRawValue(parameter, m_values);
}

bool ParkBoundsDecalParameters::Supports(f3dxEffect* effect)
{
    const f3dxEffectParam* parameter = effect ? effect->FindParameter(kParameter, false) : nullptr;
    // Stricter than Apply, which needs the parameter merely to exist: here it must also be flagged
    // as used.
    return parameter && (parameter->flags & f3dxFormat::kFlagUsed) != 0;
}

ParkBoundsService::~ParkBoundsService()
{
    {
        // Removing the strips goes through the terrain lookup, which the service does not own, so
        // the lookup must still be alive here.
        ScopedTaskLock lock(m_lock);
        DeleteDecalRecordLocked();
        delete m_box;
        m_box = nullptr;
    }
    delete m_entitySource;
}

void ParkBoundsService::Init(bool disabled, bool showBoundary, ParkBoundaryEntities* entities, ParkTerrainLookup* terrains)
{
    ScopedTaskLock lock(m_lock);
    m_disabled = disabled;
    m_showBoundary = showBoundary;
    // The service owns the entity source and deletes a replaced one. Passing the same pointer
    // again must not delete it, as it stays in use. The terrain lookup remains the caller's.
    if (m_entitySource != entities)
        delete m_entitySource;
    m_entitySource = entities;
    m_terrains = terrains;
}

bool ParkBoundsService::SetBox(const fVector3& position, const fVector3& halfSize)
{
    // A finite box wider than the theming grid can cover is refused whole: its cell counts would
    // not fit the grid's 64-bit sizes. Non-finite values stay the scripts' (the theming ignores them).
    const float minimum[2] = {position.X() - halfSize.X(), position.Z() - halfSize.Z()};
    const float maximum[2] = {position.X() + halfSize.X(), position.Z() + halfSize.Z()};
    // Negative half sizes count as not finite here, so they too pass by the grid check and are
    // stored.
    const bool finite = std::isfinite(position.X()) && std::isfinite(position.Z()) && std::isfinite(halfSize.X()) &&
                        std::isfinite(halfSize.Z()) && halfSize.X() >= 0.0f && halfSize.Z() >= 0.0f;
    // The check comes before anything is changed, so a refused box leaves the previous box, walls
    // and strips in place.
    if (finite && !Game::Park::ParkThemingComponentManager::GridFits(minimum, maximum))
    {
        fLogError(g_logGame, "Game", "Park bounds: box with half size (%g, %g) in x and z refused: more than %llu theming cells",
                  double(halfSize.X()), double(halfSize.Z()),
                  static_cast<unsigned long long>(Game::Park::ParkThemingComponentManager::kMaxGridCells));
        return false;
    }
    ScopedTaskLock lock(m_lock);
    if (!m_box)
    {
        m_box = new (std::nothrow) Box;
        if (!m_box)
            return false;
    }
    m_box->position = position;
    m_box->halfSize = halfSize;
    // The walls still have the old box's shape. Emptying the list makes the next Update build new
    // ones, unless the service is disabled; the strips are redrawn at once.
    DestroyEntitiesLocked();
    if (m_decals)
        DrawDecalsLocked();
    return true;
}

bool ParkBoundsService::GetBox(Box& out)
{
    ScopedTaskLock lock(m_lock);
    if (!m_box)
        return false;
    out = *m_box;
    return true;
}

void ParkBoundsService::SetShowBoundary(bool show)
{
    ScopedTaskLock lock(m_lock);
    if (show == m_showBoundary)
        return;
    if (show)
    {
        if (m_box && m_terrains && m_terrainEntity != kNoEntity)
            CreateDecalRecordLocked();
    }
    else
        DeleteDecalRecordLocked();
    // The flag is taken even when no record could be made, so SetTerrainEntity can make it once an
    // entity arrives.
    m_showBoundary = show;
}

void ParkBoundsService::SetTerrainEntity(EntityID entity)
{
    ScopedTaskLock lock(m_lock);
    m_terrainEntity = entity;
    // The record remembers the terrain its strips lie on. On a change they are removed from that
    // terrain before a record for the new one is made; the same entity again keeps them.
    if (m_decals && m_decals->terrainEntity != entity)
        DeleteDecalRecordLocked();
    // No box is needed yet: the record then holds no strips until SetBox draws them.
    if (m_showBoundary && !m_decals && entity != kNoEntity)
        CreateDecalRecordLocked();
}

void ParkBoundsService::Update()
{
    ScopedTaskLock lock(m_lock);
    // Disabling takes away the walls but not the strips, which follow m_showBoundary. Walls are
    // built only when the list is empty, so repeated calls make no second set.
    if (!m_box || m_disabled)
        DestroyEntitiesLocked();
    else if (m_entities.Count() == 0)
        CreateEntitiesLocked();
}

bool ParkBoundsService::IsShowingBoundary()
{
    ScopedTaskLock lock(m_lock);
    return m_showBoundary;
}

uint32_t ParkBoundsService::BoundaryEntityCount()
{
    ScopedTaskLock lock(m_lock);
    return uint32_t(m_entities.Count());
}

bool ParkBoundsService::HasDecalRecord()
{
    ScopedTaskLock lock(m_lock);
    return m_decals != nullptr;
}

void ParkBoundsService::DecalKeys(int64_t out[kStripCount])
{
    ScopedTaskLock lock(m_lock);
    for (uint32_t i = 0; i < kStripCount; ++i)
        out[i] = m_decals ? m_decals->keys[i] : kNoDecal;
}

void ParkBoundsService::DestroyEntitiesLocked()
{
    if (m_entitySource)
        for (EntityID e : m_entities)
            m_entitySource->Destroy(e);
    m_entities.Clear();
}

// Four walls, each from its first corner to W past its second, outside the box, and a slab above
// and below reaching W past every side.
void ParkBoundsService::CreateEntitiesLocked()
{
    if (!m_entitySource)
        return;
    const float W = kBoundaryThickness;
    const fVector3& p = m_box->position;
    const fVector3& h = m_box->halfSize;
    // The corners run (-x,-z), (-x,+z), (+x,+z), (+x,-z). The outward direction below depends on
    // this order: the first side runs along +z and gets n = (-1, 0), away from the box. Reversed,
    // the walls would stand inside.
    const float cx[4] = {p.X() - h.X(), p.X() - h.X(), p.X() + h.X(), p.X() + h.X()};
    const float cz[4] = {p.Z() - h.Z(), p.Z() + h.Z(), p.Z() + h.Z(), p.Z() - h.Z()};
    auto add = [&](const fVector3& centre, const fRotation& rotation, const fVector3& halfSize) {
        fVector3 euler;
        fRotation::ToEulerAngles(rotation, euler);
        m_entities.PushBack(m_entitySource->Create(centre, euler, halfSize));
    };
    for (int i = 0; i < 4; ++i)
    {
        // The mask wraps from the fourth corner back to the first.
        const int j = (i + 1) & 3;
        float ux = cx[j] - cx[i], uz = cz[j] - cz[i];
        const float length = std::sqrt(ux * ux + uz * uz);
        // A box without extent along this side has no direction to normalise; a fixed one avoids a
        // division by zero, and the wall is then W long.
        if (length > 0.0f)
        {
            ux /= length;
            uz /= length;
        }
        else
        {
            ux = 0.0f;
            uz = 1.0f;
        }
        // n points out of the box; up = n x u, which for two level vectors is vertical.
        const float nx = -uz, nz = ux;
        // With u of unit length this is ux * ux + uz * uz, so 1: the three axes form a proper
        // rotation.
        const float upy = nz * ux - nx * uz;
        // Half the wall's length, with the overhang W that fills the corner to the next wall. For
        // a side from -50 to 50 and a W of 10, this is 55 and the centre lies at 5, so the wall
        // runs from -50 to 60.
        const float along = (length + W) * 0.5f;
        // The shift by half of W along n puts the wall's inner face on the side of the box.
        const fVector3 centre(cx[i] + ux * along + nx * W * 0.5f, p.Y(), cz[i] + uz * along + nz * W * 0.5f);
        const fRotation rotation{fVector3(ux, 0.0f, uz), fVector3(0.0f, upy, 0.0f), fVector3(nx, 0.0f, nz)};
        add(centre, rotation, fVector3(along, h.Y(), W * 0.5f));
    }
    const fVector3 slabHalf(h.X() + W, W * 0.5f, h.Z() + W);
    // Half a thickness beyond the box's half height, so the slabs' inner faces lie level with its
    // top and bottom.
    const float rise = h.Y() + W * 0.5f;
    add(fVector3(p.X(), p.Y() + rise, p.Z()), fRotation::Identity(), slabHalf);
    add(fVector3(p.X(), p.Y() - rise, p.Z()), fRotation::Identity(), slabHalf);
}

void ParkBoundsService::CreateDecalRecordLocked()
{
    // An earlier record's strips must go first: their keys are kept nowhere else, and without them
    // the decals could not be removed.
    DeleteDecalRecordLocked();
    // The keys have to start as kNoDecal, because DrawDecalsLocked begins by removing whatever
    // they name.
    m_decals = new (std::nothrow) DecalRecord{m_terrains, m_terrainEntity, {kNoDecal, kNoDecal, kNoDecal, kNoDecal}};
    if (m_decals && m_box)
        DrawDecalsLocked();
}

void ParkBoundsService::DeleteDecalRecordLocked()
{
    if (!m_decals)
        return;
    RemoveDecalsLocked();
    delete m_decals;
    m_decals = nullptr;
}

void ParkBoundsService::RemoveDecalsLocked()
{
    // The terrain is looked up afresh by its entity, not kept between calls. When there is none,
    // the keys are just cleared.
    ParkBoundsTerrain* terrain = m_decals->terrains ? m_decals->terrains->GetVoxelTerrain(m_decals->terrainEntity) : nullptr;
    for (int64_t& key : m_decals->keys)
    {
        if (key == kNoDecal)
            continue;
        if (terrain)
        {
            // The region lock is taken while m_lock is held. Code that holds the region lock must
            // therefore not call into this service, or the two could wait for each other.
            fTaskMutex& regions = terrain->RegionListLock();
            regions.Lock();
            terrain->DecalSystem().RemoveDecal(key);
            regions.Unlock();
        }
        key = kNoDecal;
    }
}

// West and east strips run 0.5 past both corners, south and north stop 0.5 short, so the four
// meet without overlapping; each is 1.0 wide, centred on the box's side.
void ParkBoundsService::DrawDecalsLocked()
{
    // Old strips go before the new keys overwrite theirs, and before the return for a missing
    // terrain.
    RemoveDecalsLocked();
    ParkBoundsTerrain* terrain = m_decals->terrains ? m_decals->terrains->GetVoxelTerrain(m_decals->terrainEntity) : nullptr;
    if (!terrain)
        return;
    const fVector3& p = m_box->position;
    const fVector3& h = m_box->halfSize;
    auto* binder = new (std::nothrow) ParkBoundsDecalParameters(p.X(), p.Z(), h.X(), h.Z());
    TerrainDecalMaterial material;
    material.name = SymbolHandle(kDecalMaterial);
    material.first = binder;
    const float mnx = p.X() - h.X(), mnz = p.Z() - h.Z(), mxx = p.X() + h.X(), mxz = p.Z() + h.Z();
    const float lowest = p.Y() - h.Y(), highest = p.Y() + h.Y();
    struct StripEnds
    {
        float ax, az, bx, bz, offset;
    };
    // A positive offset pulls both ends in, a negative one pushes them out. For a box from 0 to 10
    // in x and z, the west strip covers x -0.5 to 0.5 and z -0.5 to 10.5; the south strip covers x
    // 0.5 to 9.5, so they touch at x = 0.5.
    const StripEnds strips[kStripCount] = {{mnx, mnz, mnx, mxz, -0.5f},
                                           {mnx, mnz, mxx, mnz, 0.5f},
                                           {mxx, mnz, mxx, mxz, -0.5f},
                                           {mnx, mxz, mxx, mxz, 0.5f}};
    for (uint32_t i = 0; i < kStripCount; ++i)
    {
        const StripEnds& s = strips[i];
        float dx = s.bx - s.ax, dz = s.bz - s.az;
        const float length = std::sqrt(dx * dx + dz * dz);
        // Written as a negation so that a NaN length, from a non-finite box, is skipped as well.
        if (!(length > 0.0f))
            continue;  // a degenerate strip keeps no decal
        dx /= length;
        dz /= length;
        // q is the strip's direction turned a quarter and scaled to 0.5; adding and subtracting it
        // gives the two long sides, 1.0 apart.
        const float qx = dz * 0.5f, qz = -dx * 0.5f;
        const float ax = s.ax + dx * s.offset, az = s.az + dz * s.offset;
        const float bx = s.bx - dx * s.offset, bz = s.bz - dz * s.offset;
        // The corners go round the strip, along one side and back along the other, so that the
        // four edges close into one outline.
        const float corners[4][2] = {{ax + qx, az + qz}, {bx + qx, bz + qz}, {bx - qx, bz - qz}, {ax - qx, az - qz}};
        TerrainDecalEdge edges[4];
        for (int e = 0; e < 4; ++e)
        {
            const float* a = corners[e];
            const float* b = corners[(e + 1) & 3];
            edges[e] = StraightEdge(a[0], a[1], b[0], b[1]);
        }
        fTaskMutex& regions = terrain->RegionListLock();
        regions.Lock();
        // The key is stored at the strip's own index; RemoveDecalsLocked needs it to take this
        // decal away again.
        m_decals->keys[i] = terrain->DecalSystem().AddDecal(edges, 4, material, lowest, highest);
        regions.Unlock();
    }
    // This drops the function's own reference after the last AddDecal, since the material passed
    // to each call still points at the binder.
    if (binder)
        binder->Release();
}
