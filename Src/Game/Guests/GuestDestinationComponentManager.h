// The "GuestDestination" component: everything a group may walk to, with what guests need to
// judge it (need effects, ride ratings, prices, queue kind, accessibility, the entity arriving
// groups walk to). Records sit in registration order and move on removal; every lookup goes
// through the entity maps.
#pragma once

#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/kestromath/fVector.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace Game::Guests
{
enum : uint8_t
{
    kDestinationVisited = 0,
    kDestinationRideQueue = 1,
    kDestinationFreeformOrShop = 2,
};

// The component's specification (72 bytes).
struct GuestDestinationSpec
{
    uint64_t unused = 0;
    EntityID goalEntity = 0;
    float needEffect[6] = {};
    float excitement = 0.0f, intensity = 0.0f, nausea = 0.0f;
    uint32_t pricePerGuest = 0;
    uint32_t referencePrice = 0;
    float extra = 0.0f;
    float searchRadius = 0.0f;
    uint8_t kind = 0;
    uint8_t accessible = 0;
};
static_assert(sizeof(GuestDestinationSpec) == 72, "the GuestDestination specification is 72 bytes");

struct GuestDestinationRecord
{
    EntityID destination = 0;
    EntityID arrivalEntity = 0;
    EntityID departureEntity = 0;
    float needEffect[6] = {};
    float excitement = 0.0f, intensity = 0.0f, nausea = 0.0f;
    uint32_t pricePerGuest = 0;
    uint32_t referencePrice = 0;
    float shopAppeal = 0.0f;
    float extra = 0.0f;
    uint8_t kind = 0;
    uint8_t accessible = 0;
};

class GuestDestinationComponentManager final : public ComponentManagerBase
{
public:
    static constexpr uint32_t kMaxFound = 50;
    using PositionOf = std::function<bool(EntityID, fVector3&)>;

    // The feature a destination's entity provides while it carries the component: access points
    // name their destination by it.
    static constexpr const char* kFeatureName = "GuestDestination";

    GuestDestinationComponentManager();
    ~GuestDestinationComponentManager() override;

    void Configure() override;
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Start() override;
    void Stop() override;
    int64_t GetSpecSize() const override { return sizeof(GuestDestinationSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    void SetPositions(PositionOf positions) { m_positions = std::move(positions); }
    void SetMessaging(Messaging::Manager* messaging) { m_messaging = messaging; }

    void AddDestination(EntityID entity, const GuestDestinationSpec& spec);
    // Told of each record added: a shop's inventory, added to the entity before its destination,
    // fills the record's averages then.
    void SetAddedListener(std::function<void(EntityID destination)> listener) { m_added = std::move(listener); }
    GuestDestinationRecord* FindDestination(EntityID destination);
    const GuestDestinationRecord* FindDestination(EntityID destination) const;
    bool SetArrivalEntity(EntityID destination, EntityID entity);
    void ClearArrivalEntity(EntityID destination);
    bool SetDepartureEntity(EntityID destination, EntityID entity);
    void ClearDepartureEntity(EntityID destination);
    void SetAccessible(EntityID destination, bool accessible);
    // The accessible destinations with an arrival entity whose goal lies within the radius (and
    // their own radius), in registration order, at most 50; goals without a position are skipped.
    uint32_t FindDestinationsNear(const fVector3& position, float radius, EntityID* entities,
                                  const GuestDestinationRecord** records) const;
    // The destination of the kind whose own entity stands nearest the position, within the
    // distance; 0 for none. A loaded save finds the entities the park's script made anew by it.
    EntityID FindDestinationAt(const fVector3& position, uint8_t kind, float within) const;
    bool WorldPosition(EntityID entity, fVector3& out) const { return m_positions && m_positions(entity, out); }
    uint64_t Count() const { return m_records.size(); }
    EntityID GoalOf(EntityID destination) const;
    // The goal the search measures the destination at, replacing the one its specification named.
    bool SetGoalEntity(EntityID destination, EntityID goal);

private:
    std::vector<EntityID> m_entities;
    std::vector<EntityID> m_goals;
    std::vector<float> m_radii;
    std::vector<GuestDestinationRecord> m_records;
    std::unordered_map<EntityID, uint32_t> m_byEntity;
    std::unordered_map<EntityID, uint32_t> m_byGoal;
    PositionOf m_positions;
    std::function<void(EntityID)> m_added;
    Messaging::Manager* m_messaging = nullptr;
    Messaging::MessageReceiver* m_receiver = nullptr;
    bool m_connected = false;
};
} // namespace Game::Guests
