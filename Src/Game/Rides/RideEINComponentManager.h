// The "RideEIN" component: per flat ride its base excitement, intensity and nausea (from its guest
// destination), three reaction factors and the effective ratings (base times factor). Factors ramp
// toward 1 every frame and drop to (0.5, 0, 0) when a train arrives or leaves ('rsmc'); a ride with
// a motion graph gets a GuestDriver whose data streams overwrite the factors they name.
// Invariant: a row's driver is either null or a driver this manager made for that row, deleted
// exactly once (at the row's removal or at shutdown).
#pragma once

#include "Src/Game/Guests/GuestMotionGraphs.h"
#include "Src/Game/Rides/EntityRowTable.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/world/Message.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Game::Guests
{
class GuestDestinationComponentManager;
}

namespace Game::Rides
{
enum RatingKind : int32_t
{
    kRatingExcitement = 0,
    kRatingIntensity = 1,
    kRatingNausea = 2,
};

// The motion graph's data streams addressed to "GuestDriver", read into the reaction factors.
class GuestDriver final : public Game::Guests::MotionGraphStreamProvider
{
public:
    struct Request
    {
        int32_t stream;
        int32_t kind;
        int32_t index;  // -1 when the stream name has none
    };
    static constexpr const char* kProviderName = "GuestDriver";

    GuestDriver(EntityID entity, Game::Guests::MotionGraphInstance* instance) : m_entity(entity), m_instance(instance) {}
    virtual ~GuestDriver() = default;

    void OnStreamRequested(int32_t stream) override;
    void OnStreamReleased(int32_t stream) override;
    // Overwrites the factor of each requested kind with its stream's value; the last request of a
    // kind wins.
    void ReadValues(float factors[3]) const;
    // Drops the requests and leaves the instance's provider list.
    void Detach();

    const std::vector<Request>& Requests() const { return m_requests; }
    EntityID Entity() const { return m_entity; }

    // The request a stream name gives: kind from the first '_' piece, index from the second.
    static Request Parse(int32_t stream, const char* name);

private:
    EntityID m_entity;
    Game::Guests::MotionGraphInstance* m_instance;
    std::vector<Request> m_requests;
};

struct RideRatingRow
{
    float base[3] = {0.0f, 0.0f, 0.0f};
    float factors[3] = {0.5f, 0.0f, 0.0f};
    float effective[3] = {0.0f, 0.0f, 0.0f};
    uint8_t leaving = 0;
    uint32_t resets = 0;  // arrivals and departures ('rsmc') that reset the factors
};

class RideEINComponentManager final : public ComponentManagerBase
{
public:
    static constexpr float kRampRates[3] = {0.2f, 0.1f, 0.05f};
    static constexpr float kResetFactors[3] = {0.5f, 0.0f, 0.0f};

    RideEINComponentManager();
    ~RideEINComponentManager() override;

    void Configure() override;
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Shutdown() override;
    int64_t GetSpecSize() const override { return 1; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // Worlds without a component set, and tests.
    void SetLinks(Messaging::Manager* messaging, Game::Guests::GuestDestinationComponentManager* destinations,
                  Game::Guests::MotionGraphInstanceSource* motionGraphs);

    bool AddComponent(EntityID entity, fStringA* error);
    // The per-frame step: ramps the factors, reads the drivers, recomputes the effective ratings.
    void Advance(float dt);
    // Any thread.
    void OnTrainInStation(const Messaging::MessageBatch& batch);

    // A copy of the entity's row; false for an entity without one.
    bool GetRow(EntityID entity, RideRatingRow& out) const;
    bool HasDriver(EntityID entity) const;
    uint64_t RowCount() const;
    // The "motiongraph" feature's id once configured; ComponentRegistry::kInvalidId before.
    uint32_t MotionGraphFeature() const { return m_motionGraphFeature; }

private:
    struct Row
    {
        RideRatingRow rating;
        EntityID entity = kNoEntity;
        // Null from the row's allocation on: a failed add or a reused row never carries a driver
        // it did not make.
        GuestDriver* driver = nullptr;
    };
    void ConnectHandlers();
    void DropDriver(Row& row);
    static void Recompute(RideRatingRow& r);

    Messaging::Manager* m_messaging = nullptr;
    Game::Guests::GuestDestinationComponentManager* m_destinations = nullptr;
    Game::Guests::MotionGraphInstanceSource* m_motionGraphs = nullptr;
    uint32_t m_motionGraphFeature = ~0u;
    bool m_connected = false;
    // Guards the rows: 'rsmc' arrives on any thread beside the frame's step.
    mutable std::mutex m_lock;
    EntityRowTable<Row> m_table;
};
} // namespace Game::Rides
