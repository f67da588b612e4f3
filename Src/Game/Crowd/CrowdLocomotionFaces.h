// What the crowd's locomotion managers borrow from their world, behind narrow faces: the crowd
// particles they drive, the transforms and guest records they read, and the animation instances of
// the guests' visuals. The program answers them from its managers; tests give fakes. All are
// called from the world's crowd task only (the reads a face declares concurrent, from the tasks
// the crowd task waits for).
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <cstdint>

namespace Game::Crowd
{
constexpr uint32_t kNoAnimationInstance = 0xFFFFFFFFu;

// A particle's motion as the crowd left it: position, velocity (x, z), state (1: avoiding, with
// the target point an offset from the position, x and z) and detail level (0 near).
struct CrowdParticleMotion
{
    fVector3 position = fVector3(0.0f, 0.0f, 0.0f);
    float velocity[2] = {0.0f, 0.0f};
    int32_t state = 0;
    float target[2] = {0.0f, 0.0f};
    uint8_t detail = 0;
};

// The crowd simulation's particle operations, by the particle's entity.
class CrowdParticleDriver
{
public:
    virtual ~CrowdParticleDriver() = default;
    virtual void AddParticle(EntityID particle) = 0;
    virtual void RemoveParticle(EntityID particle) = 0;
    virtual fVector3 ParticlePosition(EntityID particle) = 0;
    virtual void ParticleVelocity(EntityID particle, float out[2]) = 0;
    // 1: the particle has a target point (an offset from its position, x and z).
    virtual int32_t ParticleState(EntityID particle) = 0;
    virtual void ParticleTarget(EntityID particle, float out[2]) = 0;
    // 0 near, otherwise far.
    virtual uint8_t ParticleDetailLevel(EntityID particle) = 0;
    // True when the read operations (the motion reads and the ground query) may run on several
    // threads at once while nothing changes the particles.
    virtual bool ConcurrentReads() const { return false; }
    // The five reads above at once (the target only in state 1); a driver that finds the particle
    // once for all of them answers this itself.
    virtual void ParticleMotion(EntityID particle, CrowdParticleMotion& out)
    {
        out.position = ParticlePosition(particle);
        ParticleVelocity(particle, out.velocity);
        out.state = ParticleState(particle);
        if (out.state == 1)
            ParticleTarget(particle, out.target);
        out.detail = ParticleDetailLevel(particle);
    }
    // The ground height under (x, z); false where no grid segment covers the point.
    virtual bool GroundHeight(const fVector3& at, float& height) = 0;
    virtual void PlaceParticle(EntityID particle, const fTransformQ& at) = 0;
    virtual void SetParticleSize(EntityID particle, float size) = 0;
    virtual void SetParticleRadius(EntityID particle, float radius) = 0;
    // A held particle stands (speed 0); released it walks at its normal speed again.
    virtual void SetParticleHeld(EntityID particle, bool held) = 0;
};

// Transforms and the guests' records. Transform changes mark the transform dirty.
class CrowdLocomotionWorld
{
public:
    virtual ~CrowdLocomotionWorld() = default;
    // 0xFFFFFFFF for an entity without a transform.
    virtual uint32_t TransformIndex(EntityID entity) = 0;
    virtual bool WorldTransform(EntityID entity, fTransformQ& out) = 0;
    // True when the transform reads (WorldTransform, WorldTransforms) may run on several threads at
    // once.
    virtual bool ConcurrentReads() const { return false; }
    // True when, beside those reads, several threads may also read and set the local transforms
    // (LocalTransformAt, SetLocalTransformAt) of different entities at once, each composing the world
    // transforms of entities whose parents nobody changes meanwhile.
    virtual bool ConcurrentLocalWrites() const { return false; }
    // The world transforms of many entities, each given with the transform index its record keeps
    // (a stale index still finds the entity's own transform); found[i] as WorldTransform answers.
    virtual void WorldTransforms(const EntityID* entities, const uint32_t* transformIndices, uint32_t count,
                                 fTransformQ* out, bool* found)
    {
        for (uint32_t i = 0; i < count; ++i)
            found[i] = WorldTransform(entities[i], out[i]);
        (void)transformIndices;
    }
    virtual bool LocalTransform(EntityID entity, fTransformQ& out) = 0;
    virtual void SetLocalTransform(EntityID entity, const fTransformQ& local) = 0;
    // LocalTransform and SetLocalTransform through the transform index the caller's record keeps
    // (a stale index still finds the entity's own transform).
    virtual bool LocalTransformAt(EntityID entity, uint32_t transformIndex, fTransformQ& out)
    {
        (void)transformIndex;
        return LocalTransform(entity, out);
    }
    virtual void SetLocalTransformAt(EntityID entity, uint32_t transformIndex, const fTransformQ& local)
    {
        (void)transformIndex;
        SetLocalTransform(entity, local);
    }
    virtual void SetParentKeepingWorld(EntityID child, EntityID parent) = 0;
    virtual void ClearParentKeepingWorld(EntityID child) = 0;

    // Gender 0 male, 1 female; age 0 child, 1 teen, 2 adult.
    virtual void GuestAttributes(EntityID guest, uint8_t& gender, uint8_t& age) = 0;
    virtual EntityID GuestVisuals(EntityID guest) = 0;
    // The two carried-item kinds, 255 for nothing.
    virtual void GuestCarriedItems(EntityID guest, uint8_t out[2]) = 0;
    // The guest's six need values; false when the guest has no brain.
    virtual bool GuestNeeds(EntityID guest, float out[6]) = 0;
    // The visuals' asset package is held while an animation is chosen for it.
    virtual void HoldAssetPackage(EntityID visuals, bool hold) = 0;
};

// What the per-frame pass reads of an animation instance before it chooses anything for it.
struct CrowdAnimationStatus
{
    bool oneShotPlaying = false;
    uint32_t queuedOneShots = 0;
    float oneShotProportion = 0.0f;  ///< read only while a one-shot plays
    bool pendingBaseChange = false;
    uint64_t completedLoops = 0;  ///< read only without a pending base change
};

// The animation instances of a guest's visuals (base animation, one-shots, baked playback).
class CrowdAnimationFace
{
public:
    virtual ~CrowdAnimationFace() = default;
    // The status reads below at once; a face that finds the instance once for all of them answers
    // this itself.
    virtual void Status(uint32_t instance, CrowdAnimationStatus& out)
    {
        out.oneShotPlaying = IsOneShotPlaying(instance);
        out.queuedOneShots = QueuedOneShotCount(instance);
        out.oneShotProportion = out.oneShotPlaying ? OneShotProportion(instance) : 0.0f;
        out.pendingBaseChange = HasPendingBaseChange(instance);
        out.completedLoops = out.pendingBaseChange ? 0 : CompletedLoopCount(instance);
    }
    // The statuses of several instances at once (kNoAnimationInstance reads as the default status);
    // a face that takes its lock once for all of them answers this itself.
    virtual void Statuses(const uint32_t* instances, uint32_t count, CrowdAnimationStatus* out)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            out[i] = CrowdAnimationStatus{};
            if (instances[i] != kNoAnimationInstance)
                Status(instances[i], out[i]);
        }
    }
    // True when the status reads may run on several threads at once.
    virtual bool ConcurrentReads() const { return false; }
    virtual uint32_t AnimationInstance(EntityID visuals) = 0;
    virtual uint32_t BakedAnimationInstance(EntityID visuals) = 0;

    virtual void SetBaseAnimation(uint32_t instance, const SymbolHandle& name, float playback, bool defer,
                                  float blend, uint32_t layer) = 0;
    virtual void QueueOneShotAnimation(uint32_t instance, const SymbolHandle& name, float speed, bool defer,
                                       float blend) = 0;
    virtual bool IsOneShotPlaying(uint32_t instance) = 0;
    virtual uint32_t QueuedOneShotCount(uint32_t instance) = 0;
    // How far the playing one-shot is, in [0, 1].
    virtual float OneShotProportion(uint32_t instance) = 0;
    virtual bool HasPendingBaseChange(uint32_t instance) = 0;
    virtual uint64_t CompletedLoopCount(uint32_t instance) = 0;
    // Drops the one-shots queued behind the playing one.
    virtual void ClearOneShotQueue(uint32_t instance) = 0;
    // Ends the playing one-shot at once.
    virtual void ForceStopOneShot(uint32_t instance) = 0;

    virtual bool IsBakedPlaying(uint32_t bakedInstance) = 0;
    virtual float BakedDuration(uint32_t bakedInstance) = 0;
    virtual void SetBakedTime(uint32_t bakedInstance, float seconds) = 0;
    virtual void SetBakedPlaybackRate(uint32_t bakedInstance, float rate) = 0;
    // The baked animation is still blending from the one before it.
    virtual bool IsBakedBlending(uint32_t bakedInstance) = 0;
};

// Motion-graph characters riding particles (attach, detach, rows and their per-frame turn).
class CrowdCharacterFace
{
public:
    virtual ~CrowdCharacterFace() = default;
    virtual bool AddCharacterRow(EntityID particle) = 0;
    virtual void RemoveCharacterRow(EntityID particle) = 0;
    virtual bool AttachCharacter(EntityID particle, EntityID character) = 0;
    virtual bool DetachCharacter(EntityID particle) = 0;
    // The row's motion as the crowd moved the particle this frame; false without a row.
    virtual bool SetCharacterMotion(EntityID particle, const float position[3], const float velocity[2]) = 0;
    virtual void UpdateCharacters(float step) = 0;
};

// The ground-plane forward axis (x, z) of a rotation: (2(xz + wy), 1 - 2(x^2 + y^2)).
inline void GroundForward(const fQuaternion& q, float out[2])
{
    out[0] = 2.0f * (q.X() * q.Z() + q.W() * q.Y());
    out[1] = 1.0f - 2.0f * (q.X() * q.X() + q.Y() * q.Y());
}

// The entity's transform index and the ground-plane forward axis of its world rotation (the
// default forward without a world).
inline void ReadGroundHeading(CrowdLocomotionWorld* world, EntityID entity, uint32_t& transformIndex, float heading[2])
{
    fTransformQ t{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)};
    if (world)
    {
        transformIndex = world->TransformIndex(entity);
        world->WorldTransform(entity, t);
    }
    GroundForward(t.orientation, heading);
}

// Interpolation of two unit directions (x, z): `from` up to a fraction of 1e-6, `to` from
// 0.999999, a straight blend (normalised) when their cosine is at least 0.995, else spherical;
// opposite directions pass through the perpendicular of `from`.
void Slerp2D(const float from[2], const float to[2], float t, float out[2]);
} // namespace Game::Crowd
