// Walks a guest one step a frame towards a target transform outside the crowd (freeform queues,
// shop counters, toilets): at walking speed slowed while it faces away, turning at a limited rate,
// with a walk, carry or idle animation to match. Also pairs a group's guests with their places so
// that their straight paths do not cross. Keeps no per-guest state: callers keep the place records.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <cstdint>

namespace Game::Crowd
{
class CrowdAnimationFace;
class CrowdLocomotionSettings;
class CrowdLocomotionWorld;
struct CrowdLocomotionSettingsRecord;
} // namespace Game::Crowd

namespace Game::Guests
{
// What the mover reads of a guest, filled once when the guest is given a place.
struct GuestPlaceRecord
{
    EntityID guest = kNoEntity;
    EntityID visuals = kNoEntity;
    int32_t animationInstance = -1;
    uint32_t transformIndex = 0xFFFFFFFFu;
    uint8_t gender = 0;
    uint8_t age = 0;
    uint8_t carryKinds[2] = {255, 255};
};

// Answers of MoveTowards.
enum : int32_t
{
    kMoverWalking = 0,
    kMoverArrivedTurning = 1,
    kMoverArrived = 2,
};

class GuestMover
{
public:
    static constexpr float kWalkSpeed = 1.2f;          // m/s
    static constexpr float kTurnRate = 4.71238898f;    // 270 degrees a second, in radians
    static constexpr float kArrivalDistance = 0.001f;  // m
    static constexpr float kLowestFacingFactor = 0.01f;
    static constexpr float kBlendTime = 0.25f;
    static constexpr float kArrivedPlayback = 0.1f;

    void Init(Crowd::CrowdLocomotionWorld* world, Crowd::CrowdAnimationFace* animation,
              const Crowd::CrowdLocomotionSettings* settings);

    void FillPlaceRecord(EntityID guest, GuestPlaceRecord& out) const;
    void ReloadCarryKinds(GuestPlaceRecord& record) const;
    // One step of dt seconds; kMoverWalking, kMoverArrivedTurning or kMoverArrived. `queueWalk`
    // idles an arrived guest (a waiting queue) instead of holding the walk nearly still.
    int32_t MoveTowards(const GuestPlaceRecord& record, const fTransformQ& target, float dt, bool queueWalk,
                        float speedFactor) const;
    SymbolHandle WalkAnimationName(const GuestPlaceRecord& record) const;
    // The guest's world transform; false without a world or a transform.
    bool GuestTransform(EntityID guest, fTransformQ& out) const;
    // Puts the guest at once where it is to stand (guests walked here have no parent).
    void PlaceGuest(const GuestPlaceRecord& record, const fTransformQ& at) const;
    // The walk of a locomotion record for two carried kinds (255 nothing): the plain walk when
    // nothing is carried or the carry entry is empty or past the list.
    static const SymbolHandle& WalkAnimationName(const Crowd::CrowdLocomotionSettingsRecord& block, uint8_t slot0,
                                                 uint8_t slot1);
    // placeToGuest[p] = the guest that takes place p: both sets sorted along the ground axis across
    // the way from the guests to the places, paired in order.
    static void AssignPlaces(const fVector3* guests, const fVector3* places, uint32_t n, uint32_t* placeToGuest);
    // The idle playback of a guest, fixed per visuals entity, in [0.9, 1.1].
    static float IdlePlayback(EntityID visuals);

private:
    Crowd::CrowdLocomotionWorld* m_world = nullptr;
    Crowd::CrowdAnimationFace* m_animation = nullptr;
    const Crowd::CrowdLocomotionSettings* m_settings = nullptr;
};
} // namespace Game::Guests
