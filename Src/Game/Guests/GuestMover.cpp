// The guest mover's step, walk names and place pairing.
#include "Src/Game/Guests/GuestMover.h"

#include "Src/Game/Crowd/CrowdLocomotionFaces.h"
#include "Src/Game/Crowd/CrowdLocomotionSettings.h"
#include "Src/Game/Crowd/GroundTransforms.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Game::Guests
{
namespace
{
constexpr uint32_t kIdleName = 4;
constexpr uint32_t kWalkName = 6;
// Index 25 is the first one past the list, so the last carry entry WalkAnimationName can read is
// 24.
constexpr uint32_t kCarryListLength = 25;

float Dot3(const fVector3& a, const fVector3& b) { return a.X() * b.X() + a.Y() * b.Y() + a.Z() * b.Z(); }

fVector3 ForwardOf(const fQuaternion& q) { return Crowd::QuatRotate(q, fVector3(0.0f, 0.0f, 1.0f)); }

// The unit ground-plane forward of q; +Z for a rotation that looks straight up or down.
fVector3 GroundForwardOf(const fQuaternion& q)
{
    float f[2];
    Crowd::GroundForward(q, f);
    const float len = std::sqrt(f[0] * f[0] + f[1] * f[1]);
    // A forward with no ground part would divide by zero below, so a fixed direction is answered
    // instead.
    if (len <= 0.0f)
        return fVector3(0.0f, 0.0f, 1.0f);
    return fVector3(f[0] / len, 0.0f, f[1] / len);
}

fQuaternion Facing(const fVector3& dir)
{
    fRotation r;
    fRotation::FromForwardAndUp(r, dir, fVector3(0.0f, 1.0f, 0.0f));
    fQuaternion q;
    fQuaternion::FromRotation(q, r);
    return q;
}
} // namespace

void GuestMover::Init(Crowd::CrowdLocomotionWorld* world, Crowd::CrowdAnimationFace* animation,
                      const Crowd::CrowdLocomotionSettings* settings)
{
    m_world = world;
    m_animation = animation;
    m_settings = settings;
}

void GuestMover::FillPlaceRecord(EntityID guest, GuestPlaceRecord& out) const
{
    // The reset clears whatever the record held before. Without a world, only the guest's id is
    // set and the other fields keep their defaults.
    out = GuestPlaceRecord{};
    out.guest = guest;
    if (!m_world)
        return;
    out.visuals = m_world->GuestVisuals(guest);
    out.transformIndex = m_world->TransformIndex(guest);
    m_world->GuestAttributes(guest, out.gender, out.age);
    if (m_animation && out.visuals != kNoEntity)
    {
        const uint32_t instance = m_animation->AnimationInstance(out.visuals);
        // The crowd's "no instance" value becomes -1, which MoveTowards tests with >= 0 before it
        // sets an animation.
        out.animationInstance = instance == Crowd::kNoAnimationInstance ? -1 : int32_t(instance);
    }
    ReloadCarryKinds(out);
}

// Renews the carried kinds alone, so a caller can follow a change in what the guest holds without
// filling the whole record again.
void GuestMover::ReloadCarryKinds(GuestPlaceRecord& record) const
{
    if (m_world)
        m_world->GuestCarriedItems(record.guest, record.carryKinds);
}

const SymbolHandle& GuestMover::WalkAnimationName(const Crowd::CrowdLocomotionSettingsRecord& block, uint8_t slot0,
                                                  uint8_t slot1)
{
    if (slot0 == 255 && slot1 == 255)
        return block.Name(kWalkName);
    const uint32_t a = slot0 == 255 ? 0 : slot0, b = slot1 == 255 ? 0 : slot1;
    // One empty slot counts as kind 0. Kinds 1 and 2 give entry 4 + 5 + 2 = 11, and 4 with 0 gives
    // 24, the last one. Kinds 4 and 1 give 25, which is past the list and falls back to the plain
    // walk.
    const uint32_t entry = 4 + 5 * a + b;
    if (entry >= kCarryListLength || block.ListA(entry).IsNull())
        return block.Name(kWalkName);
    return block.ListA(entry);
}

SymbolHandle GuestMover::WalkAnimationName(const GuestPlaceRecord& record) const
{
    if (!m_settings)
        return SymbolHandle();
    return WalkAnimationName(m_settings->Record(record.gender, record.age), record.carryKinds[0],
                             record.carryKinds[1]);
}

bool GuestMover::GuestTransform(EntityID guest, fTransformQ& out) const
{
    return m_world && m_world->WorldTransform(guest, out);
}

void GuestMover::PlaceGuest(const GuestPlaceRecord& record, const fTransformQ& at) const
{
    if (m_world)
        m_world->SetLocalTransform(record.guest, at);
}

float GuestMover::IdlePlayback(EntityID visuals)
{
    // Only the low byte of the product counts, where -119 acts as 137. Visuals 1 gives k = 137 and
    // a playback of about 1.007. As the factor is odd, 256 consecutive ids give 256 different
    // speeds.
    const uint64_t k = (visuals * uint64_t(-119)) & 255u;
    return 0.9f + 0.2f * (float(k) / 255.0f);
}

int32_t GuestMover::MoveTowards(const GuestPlaceRecord& record, const fTransformQ& target, float dt, bool queueWalk,
                                float speedFactor) const
{
    fTransformQ now{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)};
    // A guest without a transform is not moved and is reported as walking, so the caller does not
    // take it for arrived.
    if (!m_world || !m_world->WorldTransform(record.guest, now))
        return kMoverWalking;
    const fVector3 F = GroundForwardOf(now.orientation);
    const fVector3 d(target.position.X() - now.position.X(), target.position.Y() - now.position.Y(),
                     target.position.Z() - now.position.Z());
    const float dist = std::sqrt(Dot3(d, d));
    fVector3 dir;
    fQuaternion facing;
    // Within a millimetre the way to the target is too short to give a reliable direction, and at
    // zero it would divide by zero. The target's own forward is used then.
    if (dist > kArrivalDistance)
    {
        dir = fVector3(d.X() / dist, d.Y() / dist, d.Z() / dist);
        facing = Facing(dir);
    }
    else
    {
        dir = ForwardOf(target.orientation);
        facing = target.orientation;
    }
    // The step shrinks with the angle between heading and facing. At 60 degrees the factor is 0.5,
    // so dt = 0.05 at speed factor 1 moves 0.5 * 1.2 * 0.05 = 0.03 m. The lower limit keeps a
    // guest that faces away creeping forward rather than standing still or walking backwards.
    const float factor = std::max(kLowestFacingFactor, Dot3(dir, F));
    const float step = factor * kWalkSpeed * speedFactor * dt;

    // A step that would reach or pass the target ends exactly on it, so the guest does not
    // overshoot and swing back.
    const bool arrived = dist <= step;
    SymbolHandle animation;
    float playback = 0.0f;
    fVector3 position;
    if (arrived)
    {
        position = target.position;
        facing = target.orientation;
        // From here the turn is measured against the final facing, no longer against the way
        // walked.
        dir = ForwardOf(target.orientation);
        if (queueWalk)
        {
            if (m_settings)
                animation = m_settings->Record(record.gender, record.age).Name(kIdleName);
            playback = IdlePlayback(record.visuals);
        }
        else
        {
            animation = WalkAnimationName(record);
            playback = kArrivedPlayback;
        }
    }
    else
    {
        position = fVector3(now.position.X() + dir.X() * step, now.position.Y() + dir.Y() * step,
                            now.position.Z() + dir.Z() * step);
        animation = WalkAnimationName(record);
        // The walk plays slower by the same factors as the step, so the legs keep pace with the
        // ground covered.
        playback = factor * speedFactor;
    }
    if (m_animation && record.animationInstance >= 0)
        m_animation->SetBaseAnimation(uint32_t(record.animationInstance), animation, playback, false, kBlendTime, 1);

    // Rounding can push the dot product of two unit vectors slightly past 1, where acos gives NaN;
    // the clamp prevents that.
    const float a = std::acos(std::clamp(Dot3(dir, F), -1.0f, 1.0f));
    const float turn = kTurnRate * dt;
    int32_t answer = kMoverWalking;
    fQuaternion orientation;
    // At dt = 1/60 the limit is about 0.0785 rad, or 4.5 degrees. A smaller angle, zero included,
    // is finished at once, which also keeps a zero angle out of the division below. A 90 degree
    // turn covers 0.05 of its arc in this step.
    if (a <= turn)
    {
        orientation = facing;
        answer = arrived ? kMoverArrived : kMoverWalking;
    }
    else
    {
        fQuaternion::Slerp(orientation, now.orientation, facing, fVector1(turn / a));
        // The position is already the target's while the body still turns, so a caller that needs
        // the final facing has to wait for kMoverArrived.
        answer = arrived ? kMoverArrivedTurning : kMoverWalking;
    }
    m_world->SetLocalTransform(record.guest, fTransformQ{orientation, position});
    return answer;
}

void GuestMover::AssignPlaces(const fVector3* guests, const fVector3* places, uint32_t n, uint32_t* placeToGuest)
{
    if (n == 0)
        return;
    // Sums the ways from guest i to place i. The mean does not depend on how the two lists are
    // paired, so it gives the group's common direction.
    float vx = 0.0f, vz = 0.0f;
    for (uint32_t i = 0; i < n; ++i)
    {
        vx += places[i].X() - guests[i].X();
        vz += places[i].Z() - guests[i].Z();
    }
    vx /= float(n);
    vz /= float(n);
    // The ground axis across the way (v turned a quarter about the vertical).
    const float ax = -vz, az = vx;
    std::pair<float, uint32_t> g[6], p[6];
    // At most six pairs are made; entries of placeToGuest past the sixth are not written.
    const uint32_t count = std::min<uint32_t>(n, 6);
    for (uint32_t i = 0; i < count; ++i)
    {
        // The key is the position along the crossing axis. Guests at x = -1 and 1 with places at x
        // = 1 and -1, two metres further in z, give the axis (-2, 0), guest keys 2 and -2, and
        // place keys -2 and 2. Place 0 then gets guest 1 and place 1 gets guest 0, so both walk
        // straight ahead. If the mean way is zero, all keys are equal and the index order decides.
        g[i] = {guests[i].X() * ax + guests[i].Z() * az, i};
        p[i] = {places[i].X() * ax + places[i].Z() * az, i};
    }
    // At most six entries, each pair distinct by its index: an insertion sort gives std::sort's
    // order without the bounds warning g++ raises on std::sort over a fixed array under ASan.
    const auto sortSix = [count](std::pair<float, uint32_t>* a) {
        for (uint32_t i = 1; i < count; ++i)
            for (uint32_t j = i; j > 0 && a[j] < a[j - 1]; --j)
                std::swap(a[j], a[j - 1]);
    };
    sortSix(g);
    sortSix(p);
    for (uint32_t k = 0; k < count; ++k)
        placeToGuest[p[k].second] = g[k].second;
}
} // namespace Game::Guests
