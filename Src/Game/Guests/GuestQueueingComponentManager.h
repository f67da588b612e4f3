// The "GuestQueueing" component: groups stand in ride queues. Per queue the manager keeps the line
// of its groups, front first; every step each group moves along the queue's centre line (walking,
// or shuffling near its target) while keeping the groups spaced, each guest walks to its own place
// in its group's formation, the front group is offered to the station once it rests at the end,
// and the groups of a queue that was removed or closed leave it ('gaqm').
//
// Places along a queue are fractions of its length: 0 where guests enter, 1 at the station.
#pragma once

#include "Src/Game/Guests/GuestBrain.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/kestromath/fSpline.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "kestro/src/core/world/Message.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace Game::Crowd
{
class CrowdAnimationFace;
}


namespace Game::Guests
{
// Saved states a restored guest joins with (the save's records).
struct QueueGroupSavedState
{
    float position = 0.0f, limit = 0.0f, target = 0.0f, speed = 0.0f;
};
struct QueuedGuestSavedState
{
    uint64_t slot = 0;
    float speed = 0.0f;
    float targetPosition[3] = {0.0f, 0.0f, 0.0f};
    float targetForward[3] = {0.0f, 0.0f, 1.0f};
};

// What the queues need of the world. The program answers it from its managers; tests give fakes.
class GuestQueueingWorld
{
public:
    virtual ~GuestQueueingWorld() = default;
    virtual void GroupMembers(uint32_t group, std::vector<EntityID>& out) = 0;
    virtual bool WorldTransform(EntityID entity, fTransformQ& out) = 0;
    // Writes the guest's transform (it follows no parent in a queue) and marks it dirty.
    virtual void SetTransform(EntityID guest, const fTransformQ& at) = 0;
    virtual void ClearParentKeepingWorld(EntityID guest) = 0;
    virtual EntityID Visuals(EntityID guest) = 0;
    // Gender 0 male, 1 female; age 0 child, 1 teen, 2 adult.
    virtual void GuestAttributes(EntityID guest, uint8_t& gender, uint8_t& age) = 0;
    // The station takes the group (true) or has no room for it now.
    virtual bool BoardGroup(EntityID queue, uint32_t group, const std::vector<EntityID>& members) = 0;
    virtual void QueueRemoveComponent(EntityID guest) = 0;
    virtual void PostGroupAbandonedQueue(uint32_t group, EntityID queue) = 0;
    // The locomotion names idle A, idle B, walk and shuffle of a gender and age group.
    virtual void LocomotionNames(uint8_t gender, uint8_t age, SymbolHandle out[4]) = 0;
};

class GuestQueueingComponentManager final : public ComponentManagerBase
{
public:
    static constexpr float kHalfPitch = 0.29f, kPitch = 0.58f;
    static constexpr float kEndClearance = 0.4f, kFollowGap = 1.5f, kShuffleDistance = 3.0f;
    static constexpr float kWalkSpeed = 1.2f, kShuffleSpeed = 0.2f, kCatchUpSpeed = 1.8f;
    static constexpr float kArrivedDistance = 0.1f, kAbandonDistance = 2.0f, kFullnessRate = 0.1f;
    static constexpr uint32_t kRoomTestGroup = 6;

    struct GuestQueue
    {
        fSpline line;
        float width[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        int32_t guestCount = 0;
        uint8_t valid = 0;
        uint8_t accepting = 1;
        float fullness = 0.0f;
        // Groups the station took from this queue's front; kept while the queue is described again.
        uint64_t handedOver = 0;
        float Length() const { return line.Length(); }
    };
    struct QueueGroup
    {
        uint32_t id = 0;
        std::vector<EntityID> members;
        float halfDepth = 0.0f;
        float position = 0.0f, limit = 0.0f, target = 0.0f, speed = 0.0f;
        int32_t state = 0;  ///< 0 stopped, 1 shuffling, 2 walking
        EntityID queue = 0;
        std::vector<fVector4> slots;  ///< {lateral, 0, longitudinal, 0}
        // Taken by the station or sent out of a closed queue: its removals are queued, so it is
        // neither offered nor abandoned again while they are pending.
        bool leaving = false;
    };
    struct QueuedGuest
    {
        int32_t group = -1;
        uint64_t slot = 0;
        EntityID visuals = 0;
        uint32_t instance = 0xFFFFFFFFu;
        float speed = 0.0f;
        SymbolHandle animation;
        fQuaternion orientation = fQuaternion::Identity();
        fVector3 position{0.0f, 0.0f, 0.0f, 0.0f};
        fQuaternion targetOrientation = fQuaternion::Identity();
        fVector3 targetPosition{0.0f, 0.0f, 0.0f, 0.0f};
        uint8_t gender = 0, age = 2;
    };
    // The spec's saved states point at these (null for a first join).
    struct Spec
    {
        int32_t groupId = 0;
        EntityID queue = 0;
        const QueueGroupSavedState* group = nullptr;
        const QueuedGuestSavedState* guest = nullptr;
    };
    static_assert(sizeof(Spec) == sizeof(GuestQueueingSpec), "the spec is the brain's GuestQueueingSpec");

    struct Links
    {
        GuestQueueingWorld* world = nullptr;
        Crowd::CrowdAnimationFace* animation = nullptr;
        // The shared xorshift draw in [0, 1); FastRandomState without it.
        std::function<float()> formationRandom;
        // Playback draws in [0, 1); the engine's generator without it.
        std::function<float()> playbackRandom;
    };

    GuestQueueingComponentManager();

    // Connects the 'rqum' and 'rgac' receivers (thread kind Any) when the world has messaging.
    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override;
    int64_t GetSpecSize() const override { return 32; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    Links& GetLinks() { return m_links; }

    // A queue described (its centre line and width) or gone.
    void OnQueueDescribed(EntityID queue, bool exists, const fSpline* line, float width);
    // Access 0 closes the queue to guests.
    void OnStationAccessChanged(EntityID queue, bool accepting);
    // The message handlers: 'rqum' (the station is the queue; the message carries no width, so
    // the record keeps its own) and 'rgac' (access 1 or 2 accepts).
    void OnRideQueueUpdated(const Messaging::MessageBatch& batch);
    void OnStationAccessChanged(const Messaging::MessageBatch& batch);

    bool CanGroupJoinQueue(EntityID queue, uint32_t groupSize) const;
    void Advance(float dt);
    void Advance() { Advance(TimeStep()); }

    const GuestQueue* FindQueue(EntityID queue) const;
    const QueueGroup* FindGroup(uint32_t group) const;
    const QueuedGuest* FindGuest(EntityID guest) const;
    // The groups of a queue's line, front first; null without a line.
    const std::vector<QueueGroup*>* FindLine(EntityID queue) const;
    const std::map<EntityID, GuestQueue>& Queues() const { return m_queues; }
    // Guests standing in queues, and groups the stations took from the queues' fronts so far.
    uint64_t QueuedGuestCount() const { return m_guests.size(); }
    // The most guests standing side by side in a front row of one of the queue's groups (0 when
    // the queue holds no group).
    uint32_t MostAbreast(EntityID queue) const;
    uint64_t HandedOverGroups() const { return m_handedOver; }

private:
    bool HasRoomFor(const GuestQueue& q, const std::vector<QueueGroup*>& line, uint32_t count) const;
    void AddGuest(EntityID guest, const Spec& spec);
    void PlaceGuest(QueuedGuest& g, const QueueGroup& group, const GuestQueue& q, float p);
    void MoveGuest(QueuedGuest& g, float dt);
    void UpdateAnimation(QueuedGuest& g, const QueueGroup* group);
    void Abandon(EntityID queue, GuestQueue& q, std::vector<QueueGroup*>& line);
    void PlaceLineEnd(const GuestQueue& q, std::vector<QueueGroup*>& line, size_t i, bool& mayMove) const;
    float FormationRandom();
    float PlaybackRandom();

    Links m_links;
    // Without a link, the playback rates come from a sequence of the manager's own: its step runs
    // beside other tasks of the frame.
    fRandomState m_playbackRandom;
    std::map<EntityID, GuestQueue> m_queues;
    std::map<EntityID, std::vector<QueueGroup*>> m_lines;
    std::map<uint32_t, std::unique_ptr<QueueGroup>> m_groups;
    std::map<EntityID, QueuedGuest> m_guests;
    uint64_t m_handedOver = 0;
};
} // namespace Game::Guests
