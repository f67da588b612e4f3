// Flee spheres: rows per entity, and the flee rule with a predicted centre.
#include "simulation/boids/FleeSphereManager.h"

#include "kestro/src/core/entity/TransformManager.h"
#include "simulation/SimulationWorld.h"

#include <cmath>

using namespace fLane;

// Keeps one row per entity that carries a flee sphere and turns those spheres into a steering
// vector for a boid. Adding and removing entities keeps the row array dense and the entity map
// pointing into it. Flee walks the rows, brings each sphere into flock space and sums the pushes.
FleeSphereManager::FleeSphereManager() : ComponentManagerBase(fStringA("FleeSphere")) {}

FleeSphereManager::~FleeSphereManager()
{
    m_rows.Destroy();
    m_rowOf.Clear();
}

void FleeSphereManager::Init(ComponentManagerSet*, World*, ScriptContextProvider*)
{
    // SetWorld has to come before Init: without a world the transform manager stays null, new rows
    // get kNoTransform and Flee returns zero.
    m_transforms = m_world ? m_world->GetTransformManager() : nullptr;
}

bool FleeSphereManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& row : batch)
    {
        const float radius = *static_cast<const float*>(row.spec);
        const uint32_t index = m_transforms ? m_transforms->GetTransformIndex(row.entity) : kNoTransform;
        const fVector4 zero(0.0f, 0.0f, 0.0f, 0.0f);
        // An entity added twice has its row overwritten in place, so the map and the array stay
        // one to one.
        if (const uint32_t* existing = m_rowOf.Find(row.entity))
        {
            m_rows[*existing] = {row.entity, index, {zero, zero, zero}, fVector4(radius, 0.0f, 0.0f, 0.0f)};
            continue;
        }
        m_rowOf.Insert(row.entity, uint32_t(m_rows.Count()));
        m_rows.PushBack({row.entity, index, {zero, zero, zero}, fVector4(radius, 0.0f, 0.0f, 0.0f)});
    }
    return true;
}

void FleeSphereManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
    {
        const uint32_t* found = m_rowOf.Find(e);
        if (!found)
            continue;
        const uint32_t row = *found;
        m_rowOf.Erase(e);
        // The last row fills the gap and its map entry is redirected: removing row 1 of 4 moves
        // row 3 to 1.
        if (row + 1 != m_rows.Count())
        {
            m_rows[row] = m_rows.Back();
            m_rowOf[m_rows[row].entity] = row;
        }
        m_rows.Erase(m_rows.Count() - 1);
    }
}

fVector4 FleeSphereManager::Flee(uint32_t kind, const fVector4& position, const fVector4& velocity, float maxSpeed,
                                 float dt, const fVector4& flockPosition, const fVector4& flockOrientation)
{
    __m128 sum = Zero();
    if (!m_transforms || kind > 2)
        return fVector4(sum);
    fTransform flock;
    fTransform::FromTransformQ({fQuaternion(flockOrientation.m), fVector3(flockPosition.m)}, flock);
    for (Row& row : m_rows)
    {
        const uint32_t slot = m_transforms->SlotOfId(row.transformIndex);
        if (slot == kNoTransform)
            continue;
        const __m128 offset = m_transforms->LocalTransformAt(slot)->position.m - flock.P.m;
        // Dot products with the flock's axes undo its rotation, which puts the sphere in the same
        // space as `position`.
        const fVector4 s(Dot3(offset, flock.R), Dot3(offset, flock.U), Dot3(offset, flock.F), 0.0f);
        // Without a frame step the sphere's motion is unknown: its current position is the prediction.
        const __m128 predicted = dt > 0.0f ? s.m + (s.m - row.last[kind].m) * Splat(0.2f / dt) : s.m;
        // The reach is three radii around the predicted centre, so radius 2 acts within 6 units.
        const float r3 = 3.0f * row.radius.X();
        if (LengthSq3(position.m - predicted) < r3 * r3)
        {
            const __m128 away = s.m - position.m;
            const float len = LengthSq3(away);
            // `away` points from boid to sphere, so subtracting it steers outwards at maxSpeed,
            // less the current velocity. A boid exactly at the centre has no direction and gets no
            // push.
            if (len > 0.0f)
                sum = sum - away * Splat(maxSpeed / std::sqrt(len)) - velocity.m;
        }
        row.last[kind] = s;
    }
    return fVector4(WithW(sum, 0.0f));
}
