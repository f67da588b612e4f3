// Characters riding motion-graph particles: attach, detach and the per-frame facing.
#include "Src/Game/Guests/CrowdCharacterSet.h"

#include "Src/Game/Guests/GuestLogicalComponentManager.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"

#include <cmath>

namespace Game::Guests
{
namespace
{
// Keeps one row per particle in a dense array and uses it to make a guest ride that particle. A
// row is added first, then a guest is attached, which parents it to the particle and sets its
// motion-graph variables; detaching undoes both and keeps the row. The frame update turns each
// row's facing towards its velocity and writes the result to the particle's transform and the
// guest's playback speed. The map from particle to index, the rows and the particle list must
// change together.
const char kCharacterPlaybackSpeed[] = "CharacterInCrowdPlayBackSpeed";
const char kCharacterInCrowd[] = "IsCharacterInCrowd";

// False when the vector has no usable length.
bool NormaliseDirection(float& x, float& z)
{
    // The negated comparison also rejects NaN. On failure x and z are left untouched, which
    // callers rely on when they keep a default.
    const float length = std::sqrt(x * x + z * z);
    if (!(length > 1e-6f) || !std::isfinite(length))
        return false;
    x /= length;
    z /= length;
    return true;
}
} // namespace

void CrowdCharacterSet::BindManagers(ComponentManagerSet& managers)
{
    m_transforms = static_cast<TransformManager*>(FindComponentManagerByName(managers, "Transform"));
    m_assetPackageProvider = FindComponentManagerByName(managers, "AssetPackageProvider");
    m_guestLogical = static_cast<GuestLogicalComponentManager*>(FindComponentManagerByName(managers, "GuestLogical"));
}

CrowdCharacterRow* CrowdCharacterSet::FindRow(EntityID particle)
{
    auto it = m_rowOf.find(particle);
    return it == m_rowOf.end() ? nullptr : &m_rows[it->second];
}

// The horizontal forward (+z) direction of the particle's world orientation.
void CrowdCharacterSet::ForwardOf(EntityID particle, float out[2]) const
{
    // Straight along +z is the answer without a transform manager, or when the particle's forward
    // is vertical and has no horizontal part.
    out[0] = 0.0f;
    out[1] = 1.0f;
    if (!m_transforms)
        return;
    const fQuaternion q = m_transforms->GetWorldTransform(particle).orientation;
    // This is +z rotated by q, without its y part. A quarter turn about y has y = w = 0.7071,
    // which gives x = 1 and z = 0.
    float x = 2.0f * (q.X() * q.Z() + q.W() * q.Y());
    float z = 1.0f - 2.0f * (q.X() * q.X() + q.Y() * q.Y());
    if (NormaliseDirection(x, z))
    {
        out[0] = x;
        out[1] = z;
    }
}

bool CrowdCharacterSet::AddCharacters(EntityID particle)
{
    if (m_rowOf.count(particle))
        return true;
    CrowdCharacterRow row;
    if (m_transforms)
        row.transformIndex = m_transforms->GetTransformIndex(particle);
    ForwardOf(particle, row.facing);
    row.initialFacing[0] = row.facing[0];
    row.initialFacing[1] = row.facing[1];
    // The index is taken before the push, so it is the position the new row is about to get.
    m_rowOf[particle] = uint32_t(m_rows.size());
    m_rows.push_back(row);
    m_rowParticles.push_back(particle);
    return true;
}

void CrowdCharacterSet::RemoveCharacters(const fLiteArray<EntityID>& particles)
{
    for (EntityID p : particles)
    {
        auto it = m_rowOf.find(p);
        if (it == m_rowOf.end())
            continue;
        const uint32_t index = it->second;
        m_rowOf.erase(it);
        // The last row fills the gap: removing A from A, B, C leaves C, B, and C's map entry
        // becomes 0. Row order and earlier row pointers do not survive this. When the removed row
        // is itself the last, the block must be skipped, or it would put the erased map entry
        // back.
        if (index + 1 != m_rows.size())
        {
            m_rows[index] = m_rows.back();
            m_rowParticles[index] = m_rowParticles.back();
            m_rowOf[m_rowParticles[index]] = index;
        }
        m_rows.pop_back();
        m_rowParticles.pop_back();
    }
}

bool CrowdCharacterSet::AttachGuest(EntityID particle, EntityID guest)
{
    CrowdCharacterRow* row = FindRow(particle);
    // A particle without a row is not an error; nothing is attached and the answer is still true.
    if (!row)
        return true;
    row->guest = guest;
    const EntityID visuals = m_guestLogical ? m_guestLogical->GetVisualsEntityID(guest) : kNoEntity;
    row->variables = m_motionGraphs && visuals ? m_motionGraphs->GetVariables(visuals) : nullptr;
    if (row->variables)
    {
        // The handle is kept in the row because the frame update writes this variable each time.
        row->playbackSpeedVariable = row->variables->FindHandle(kCharacterPlaybackSpeed);
        const MotionGraphVariableHandle inCrowd = row->variables->FindHandle(kCharacterInCrowd);
        row->variables->SetBool(inCrowd, true);
        row->variables->SetFloat(row->playbackSpeedVariable, 0.0f);
    }
    if (m_transforms)
    {
        m_transforms->SetParent(guest, particle, false);
        // An identity local transform puts the guest exactly on the particle, so moving the
        // particle is enough to move the guest.
        m_transforms->SetLocalTransform(guest, fTransformQ{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)});
    }
    // The particle may have turned since its row was added, so the facing is read afresh.
    ForwardOf(particle, row->facing);
    row->initialFacing[0] = row->facing[0];
    row->initialFacing[1] = row->facing[1];
    return true;
}

bool CrowdCharacterSet::DetachGuest(EntityID particle)
{
    CrowdCharacterRow* row = FindRow(particle);
    if (!row)
        return true;
    if (row->variables)
        row->variables->SetBool(row->variables->FindHandle(kCharacterInCrowd), false);
    // With the pointer cleared, the frame update stops writing a playback speed for this row.
    row->variables = nullptr;
    // A row whose guest never joined has nothing to let go of.
    if (row->guest && m_transforms)
        m_transforms->ClearParent(row->guest, true);
    row->guest = 0;
    return true;
}

void CrowdCharacterSet::UpdateCharacters(float t)
{
    if (t == 0.0f || m_rows.empty())
        return;
    for (CrowdCharacterRow& row : m_rows)
    {
        float u[2] = {row.velocity[0], row.velocity[1]};
        if (!NormaliseDirection(u[0], u[1]))
        {
            // A particle standing still has no direction of travel, so it turns towards its
            // present facing and keeps it.
            u[0] = row.facing[0];
            u[1] = row.facing[1];
        }
        float f[2];
        SlerpDirection(row.facing, u, kTurnRate * t, f);
        // Blending can shorten the vector, so it is brought back to unit length before it is
        // stored as the next frame's start.
        if (!NormaliseDirection(f[0], f[1]))
        {
            f[0] = row.facing[0];
            f[1] = row.facing[1];
        }
        if (m_transforms && row.transformIndex != 0xFFFFFFFFu)
        {
            const uint32_t slot = m_transforms->SlotOfId(row.transformIndex);
            if (slot != kNoTransform)
            {
                // The arguments are x then z, so yaw is measured from +z, matching ForwardOf:
                // facing (1, 0) gives a quarter turn, with y = w = 0.7071.
                const float yaw = std::atan2(f[0], f[1]);
                fTransformQ* local = m_transforms->LocalTransformAt(slot);
                local->orientation = fQuaternion(0.0f, std::sin(0.5f * yaw), 0.0f, std::cos(0.5f * yaw));
                local->position = fVector3(row.position[0], row.position[1], row.position[2]);
                // The local transform was written through a pointer, so the change has to be
                // announced separately.
                m_transforms->MarkDirty(slot);
            }
        }
        row.facing[0] = f[0];
        row.facing[1] = f[1];
        if (row.variables)
            row.variables->SetFloat(row.playbackSpeedVariable, std::sqrt(row.speedSquared));
    }
}

void CrowdCharacterSet::SlerpDirection(const float a[2], const float b[2], float t, float out[2])
{
    if (t <= 0.000001f)
    {
        out[0] = a[0];
        out[1] = a[1];
        return;
    }
    // A long frame can push the fraction past 1; the turn then ends at the target instead of
    // overshooting.
    if (t >= 0.999999f)
    {
        out[0] = b[0];
        out[1] = b[1];
        return;
    }
    const float d = a[0] * b[0] + a[1] * b[1];
    // Within about 5.7 degrees a straight blend is close enough, and it avoids dividing by a sine
    // near zero below.
    if (d >= 0.995f)
    {
        out[0] = (1.0f - t) * a[0] + t * b[0];
        out[1] = (1.0f - t) * a[1] + t * b[1];
        return;
    }
    float from[2] = {a[0], a[1]}, to[2] = {b[0], b[1]};
    float theta;
    if (d < 0.0f)
    {
        // Beyond a right angle the turn is split at its halfway direction.
        float half[2];
        if (d <= -0.999999f)
        {
            // Opposite directions have no halfway sum, so a perpendicular is chosen: a = (0, 1)
            // turns by way of (1, 0).
            half[0] = a[1];
            half[1] = -a[0];
            theta = 1.57079633f;
        }
        else
        {
            half[0] = a[0] + b[0];
            half[1] = a[1] + b[1];
            NormaliseDirection(half[0], half[1]);
            theta = 0.5f * std::acos(d);
        }
        if (t > 0.5f)
        {
            from[0] = half[0];
            from[1] = half[1];
            // Each half gets its own 0 to 1 range. From (0, 1) to (0, -1) with t = 0.25, the first
            // half runs with t = 0.5 and gives (0.7071, 0.7071), 45 of the 180 degrees.
            t = 2.0f * t - 1.0f;
        }
        else
        {
            to[0] = half[0];
            to[1] = half[1];
            t = 2.0f * t;
        }
    }
    else
        theta = std::acos(d);
    // Here theta lies between about 5.7 and 90 degrees for unit inputs, so the divisor stays well
    // away from zero.
    const float s = std::sin(theta);
    const float wa = std::sin((1.0f - t) * theta) / s;
    const float wb = std::sin(t * theta) / s;
    out[0] = wa * from[0] + wb * to[0];
    out[1] = wa * from[1] + wb * to[1];
}
} // namespace Game::Guests
