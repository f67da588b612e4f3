// Flat ride motion sampling.
#include "Src/Game/Rides/RideMotionAnalysisComponentManager.h"

#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/TransformManager.h"

#include <algorithm>

namespace Game::Rides
{
// Rotates a world vector into the frame of q, which must be a unit quaternion. For a quarter turn
// about z, q = (0, 0, 0.7071, 0.7071) and v = (1, 0, 0) give t = (0, -1.4142, 0) and the result
// (0, -1, 0).
fVector3 InverseRotate(const fQuaternion& q, const fVector3& v)
{
    // The conjugate's vector part u = -(x, y, z): t = 2 (u x v), v' = v + w t + u x t.
    const float ux = -q[0], uy = -q[1], uz = -q[2], w = q[3];
    const float tx = 2.0f * (uy * v[2] - uz * v[1]);
    const float ty = 2.0f * (uz * v[0] - ux * v[2]);
    const float tz = 2.0f * (ux * v[1] - uy * v[0]);
    return fVector3(v[0] + w * tx + (uy * tz - uz * ty), v[1] + w * ty + (uz * tx - ux * tz),
                    v[2] + w * tz + (ux * ty - uy * tx), 0.0f);
}

RideMotionAnalysisComponentManager::RideMotionAnalysisComponentManager()
    : ComponentManagerBase(fStringA("RideMotionAnalysis"))
{
}

RideMotionAnalysisComponentManager::~RideMotionAnalysisComponentManager() = default;

void RideMotionAnalysisComponentManager::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    if (set && !m_transforms)
        m_transforms = dynamic_cast<TransformManager*>(set->FindManager(fStringA("Transform")));
}

bool RideMotionAnalysisComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& row : batch)
        if (!AddRow(row.entity))
            return false;
    return true;
}

// Leaves q and p untouched on failure. The stored transform id is resolved to a slot on each call,
// so rows keep no slot index.
bool RideMotionAnalysisComponentManager::WorldPose(uint32_t transform, fQuaternion& q, fVector3& p) const
{
    if (!m_transforms)
        return false;
    const uint32_t slot = m_transforms->SlotOfId(transform);
    if (slot == kNoTransform)
        return false;
    const fTransformQ t = m_transforms->GetWorldTransformByIndex(slot);
    q = t.orientation;
    p = t.position;
    return true;
}

bool RideMotionAnalysisComponentManager::AddRow(EntityID entity)
{
    Row row;
    row.entity = entity;
    if (m_transforms)
        row.motion.transform = m_transforms->GetTransformIndex(entity);
    fQuaternion q = fQuaternion::Identity();
    fVector3 p(0.0f, 0.0f, 0.0f, 0.0f);
    // Seeds the last position with the current one, so the first sample measures movement since
    // the add and not a jump from the default position.
    if (WorldPose(row.motion.transform, q, p))
        row.motion.lastPosition = p;
    std::lock_guard<std::mutex> hold(m_lock);
    // Assigns the whole row, so nothing from an earlier use of the table slot survives.
    m_table.Take(entity) = row;
    return true;
}

void RideMotionAnalysisComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (EntityID entity : entities)
        m_table.Remove(entity, [](Row&) {});
}

void RideMotionAnalysisComponentManager::Sample(float t)
{
    // The step is a divisor below, so a zero step, as in a paused frame, leaves the records as
    // they are.
    if (t <= 0.0f)
        return;
    // Capped at 1 so that a long step lands on the new value and never overshoots it.
    const float blend = std::min(kSmoothingRate * t, 1.0f);
    std::lock_guard<std::mutex> hold(m_lock);
    m_table.ForEachActive([&](Row& row) {
        fQuaternion q;
        fVector3 p;
        // Leaves just this row's callback: its record stays unchanged and the remaining rows are
        // still sampled.
        if (!WorldPose(row.motion.transform, q, p))
            return;
        RideMotionRecord& m = row.motion;
        fVector3 v, a;
        for (int i = 0; i < 3; ++i)
        {
            // Two backward differences: velocity from positions, then acceleration from
            // velocities. With t = 0.5, a move from 0 to 1 gives v = 2, and a previous velocity of
            // 1 gives a = 2.
            v[i] = (p[i] - m.lastPosition[i]) / t;
            a[i] = (v[i] - m.velocity[i]) / t;
        }
        // The loop fills the first three components, so the fourth is set here before the vectors
        // are stored and rotated.
        v[3] = a[3] = 0.0f;
        // The stored position and velocity are replaced after both differences are taken; doing it
        // earlier would make the differences zero.
        m.lastPosition = p;
        m.velocity = v;
        const fVector3 local = InverseRotate(q, a);
        // Moves the stored value part of the way toward the new one, which damps single-frame
        // spikes. With blend 0.25, a stored 2 and a new 6 give 2 + 4 * 0.25 = 3.
        for (int i = 0; i < 3; ++i)
            m.localAcceleration[i] = m.localAcceleration[i] + (local[i] - m.localAcceleration[i]) * blend;
    });
}

bool RideMotionAnalysisComponentManager::GetRecord(EntityID entity, RideMotionRecord& out) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    const Row* row = m_table.Find(entity);
    if (!row)
        return false;
    // Copied under the lock, so the caller holds no pointer into a table that a later add, removal
    // or sample may change.
    out = row->motion;
    return true;
}

uint64_t RideMotionAnalysisComponentManager::RowCount() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_table.Count();
}
} // namespace Game::Rides
