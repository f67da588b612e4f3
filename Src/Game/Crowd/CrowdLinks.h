// What the crowd borrows from its world: narrow faces of the services and managers it reads, each
// optional (null answers none). The locomotion face is the CrowdLocomotion manager's particle side,
// the audio face the fine-detail crowd audio, the camera face the active camera.
#pragma once

#include "kestro/src/core/entity/EntityID.h"

#include <cstdint>
#include <map>
#include <vector>

class TransformManager;
namespace Messaging
{
class Manager;
}

namespace Game::PathsLib
{
class PathSystem;
class PathTerrainServices;
}

namespace Game::Crowd
{
class CrowdGoalComponentManager;

// The world's entities as the path-section intake needs them: request tokens of the entity
// manager, "GridSegment" entities queued under a token, and the path system of an entity.
class CrowdEntityLink
{
public:
    virtual ~CrowdEntityLink() = default;
    virtual uint64_t TakeRequestToken() = 0;
    // The entity id of a queued "GridSegment" at a world position (no rotation); 0 when none.
    virtual EntityID QueueSegmentEntity(const float position[3], uint64_t token) = 0;
    // A removed segment's entity goes with it (queued or made).
    virtual void DestroySegmentEntity(EntityID entity) = 0;
    virtual bool HaveRequestsCompleted(uint64_t token) = 0;
    virtual PathsLib::PathSystem* FindPathSystem(EntityID entity) = 0;
};

class CrowdLocomotionLink
{
public:
    virtual ~CrowdLocomotionLink() = default;
    // True when the particle entity has a row of the locomotion manager.
    virtual bool HasParticle(EntityID particle) const = 0;
    // The particle's nine guest category counters.
    virtual void GuestCounts(EntityID particle, uint8_t counts[9]) const = 0;
    // The guests the particle carries, in order; returns how many were written (at most max).
    virtual uint32_t Guests(EntityID particle, EntityID* out, uint32_t max) const = 0;
};

class CrowdFineDetailAudioLink
{
public:
    virtual ~CrowdFineDetailAudioLink() = default;
    virtual void CellKeys(std::vector<uint64_t>& out) const = 0;
    virtual uint32_t MaxParticleCount() const = 0;
    // Every frame: guest to particle (replacing the last map), then the selected particles.
    virtual void SetGuestParticles(const std::map<EntityID, EntityID>& guests) = 0;
    virtual void SetSelection(const std::vector<EntityID>& particles) = 0;
};

class CrowdCameraLink
{
public:
    virtual ~CrowdCameraLink() = default;
    // The active camera's world position; false when there is none.
    virtual bool ActiveCameraPosition(float out[3]) const = 0;
};

struct CrowdLinks
{
    Messaging::Manager* messaging = nullptr;
    TransformManager* transforms = nullptr;
    CrowdGoalComponentManager* goalManager = nullptr;
    CrowdLocomotionLink* locomotion = nullptr;
    CrowdFineDetailAudioLink* fineDetailAudio = nullptr;
    CrowdCameraLink* camera = nullptr;
    CrowdEntityLink* entities = nullptr;
    // Ground under grounded path parts.
    const PathsLib::PathTerrainServices* terrain = nullptr;
};
} // namespace Game::Crowd
