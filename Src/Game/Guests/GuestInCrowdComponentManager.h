// The "GuestInCrowd" component: while a group walks, its members ride one crowd particle. The first
// member queues the particle's creation; the activation task hands the members to the crowd and
// gives the particle its goal once it exists; the crowd's arrival and orphan answers become the
// brain's group messages; the last member's departure destroys the particle and remembers its
// formation, so that a group rejoining where it stood starts there. The manager takes no lock:
// the world runs its operations and its activation task on the main thread and its handlers one
// at a time.
#pragma once

#include "Src/Game/Guests/GuestCrowdParticles.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/kestromath/fRotation.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

namespace Game::Guests
{
struct GuestInCrowdSpec;

class GuestInCrowdComponentManager final : public ComponentManagerBase
{
public:
    static constexpr uint32_t kInitialGroups = 8192;
    static constexpr uint32_t kMaxMembers = 6;
    // Squared distance within which a rejoining group starts at its last particle's place [m^2].
    static constexpr float kRejoinDistanceSquared = 0.7f;

    // What the manager asks of the world; empty links answer as an absent subsystem.
    struct Links
    {
        std::function<int64_t()> takeRequestToken;
        std::function<bool(int64_t token)> haveRequestsCompleted;
        // Queues a particle entity of the prefab ("GroupType" set for "CrowdParticle") at the
        // transform under the token; answers its id (0 when none could be queued).
        std::function<EntityID(const char* prefab, int64_t groupType, const fTransformQ& at, int64_t token)>
            createParticle;
        std::function<void(EntityID entity)> destroyEntity;
        std::function<bool(EntityID entity, fTransformQ& out)> worldTransform;
        std::function<int64_t(EntityID guest)> groupType;
        std::function<void(EntityID guest, uint32_t featureId)> activateFeature;
        // The CrowdGoal manager: a particle's goal (0 none), whether an entity is a goal, and the
        // goal group of a goal entity (-1 when it is none).
        std::function<void(EntityID particle, EntityID goal)> setParticleGoal;
        std::function<bool(EntityID goal)> isGoal;
        std::function<int32_t(EntityID goal)> goalGroupOf;
        // The brain's 'gpar' and 'gpal'.
        std::function<void(uint32_t group)> postGroupArrived;
        std::function<void(uint32_t group)> postGroupLost;
        GuestCrowdParticles* particles = nullptr;
    };

    struct Counters
    {
        uint64_t created = 0;
        uint64_t destroyed = 0;
        uint64_t activated = 0;
        uint64_t arrivals = 0;
        uint64_t lost = 0;
    };

    GuestInCrowdComponentManager();
    ~GuestInCrowdComponentManager() override;

    void Configure() override;
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    // Connects (disconnects) the receivers of the crowd's 'caad' and 'cpao'.
    void Start() override;
    void Stop() override;
    int64_t GetSpecSize() const override { return 24; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    Links& GetLinks() { return m_links; }
    void SetFeatureId(int32_t id) { m_featureId = id; }
    int32_t FeatureId() const { return m_featureId; }

    void AddGuest(EntityID guest, const GuestInCrowdSpec& spec);
    void ActivateComponents();
    void SetGroupDestination(uint32_t group, EntityID destination);
    // The crowd's 'caad' {particle, goal entity} and 'cpao' {particle}, one message each.
    void OnParticleArrived(EntityID particle, EntityID goal);
    void OnParticleOrphaned(EntityID particle);

    // Observers (tests and the park log).
    EntityID ParticleOf(uint32_t group) const { return group < m_particle.size() ? m_particle[group] : 0; }
    EntityID DestinationOf(uint32_t group) const { return group < m_destination.size() ? m_destination[group] : 0; }
    bool IsLive(uint32_t group) const { return group < m_live.size() && m_live[group]; }
    bool IsPending(uint32_t group) const { return m_pending.count(group) != 0; }
    const EntityID* MembersOf(uint32_t group) const;
    uint32_t MemberCount(uint32_t group) const;
    const ParticleFormation* FormationOf(uint32_t group) const;
    uint64_t GuestCount() const { return m_groupOfGuest.size(); }
    uint64_t ParticleCount() const { return m_groupOfParticle.size(); }
    uint64_t LiveParticleCount() const;
    uint64_t PendingCount() const { return m_pending.size(); }
    uint64_t LostWhilePendingCount() const { return m_lostWhilePending.size(); }
    uint32_t GroupCapacity() const { return uint32_t(m_particle.size()); }
    const Counters& GetCounters() const { return m_counters; }

private:
    struct MemberList
    {
        EntityID slot[kMaxMembers] = {};
    };
    void Grow(uint32_t group);
    void Activate(EntityID guest);
    void HandMembers(uint32_t group, EntityID particle);
    void DestroyParticle(uint32_t group, EntityID particle);
    ParticleFormation FormationOrDefault(uint32_t group) const;

    Links m_links;
    Messaging::Manager* m_messaging = nullptr;
    Messaging::MessageReceiver* m_receivers[2] = {};
    bool m_connected = false;
    int32_t m_featureId = -1;
    std::vector<EntityID> m_particle;
    std::vector<EntityID> m_destination;
    std::vector<MemberList> m_members;
    std::vector<uint8_t> m_live;
    std::unordered_map<EntityID, uint32_t> m_groupOfGuest;
    std::unordered_map<EntityID, uint32_t> m_groupOfParticle;
    std::map<uint32_t, int64_t> m_pending;
    std::unordered_map<uint32_t, ParticleFormation> m_formations;
    std::set<uint32_t> m_lostWhilePending;
    Counters m_counters;
};
} // namespace Game::Guests
