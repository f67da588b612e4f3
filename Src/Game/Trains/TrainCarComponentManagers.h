// The "TrackedRideCar" component (one per car model entity: which train it belongs to, its place
// in the train, its mass and bogie joint kinds) and the "TrackedRideWheel" component (one per
// wheel model entity: facing and joint kind). Rows keep the train entity, never a train row: rows
// of other tables move when trains come and go.
#pragma once

#include "kestro/src/core/entity/ComponentManagerBase.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>

class ComponentRegistry;

namespace TrackedRides
{
struct TrackedRideCarSpec
{
    EntityID trainEntity = kNoEntity;  // "TrainEntity"
    uint32_t carIndexInTrain = 0;      // "CarIndexInTrain"
    float mass = 0.0f;
    uint8_t frontBogieJointKind = 0;
    uint8_t rearBogieJointKind = 0;
};
static_assert(sizeof(TrackedRideCarSpec) == 24, "the car specification is 24 bytes");

struct TrackedRideWheelSettings
{
    uint8_t reversed = 0;
    uint8_t jointKind = 0;
};

class TrackedRideCarComponentManager final : public ComponentManagerBase
{
public:
    TrackedRideCarComponentManager();
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override {}
    int64_t GetSpecSize() const override { return sizeof(TrackedRideCarSpec); }
    // Every car of a batch is added.
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override { RemoveCars(entities); }

    bool AddCarRow(EntityID entity, const TrackedRideCarSpec& spec);
    void RemoveCars(const fLiteArray<EntityID>& entities);
    // False when the entity has no car row.
    bool FindCar(EntityID entity, TrackedRideCarSpec& out) const;
    uint64_t CarCount() const;

private:
    mutable std::mutex m_lock;
    std::unordered_map<EntityID, TrackedRideCarSpec> m_cars;
};

class TrackedRideWheelComponentManager final : public ComponentManagerBase
{
public:
    TrackedRideWheelComponentManager();
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override {}
    int64_t GetSpecSize() const override { return 2; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override { RemoveWheels(entities); }

    // A wheel added twice keeps its first settings.
    bool AddWheel(EntityID entity, const uint8_t spec[2]);
    void RemoveWheels(const fLiteArray<EntityID>& entities);
    bool FindWheel(EntityID entity, TrackedRideWheelSettings& out) const;

    // The id registered under "TrackedRideWheel"; -1 when absent.
    static int32_t LookupComponentID(const ComponentRegistry& registry);

private:
    mutable std::mutex m_lock;
    std::map<EntityID, TrackedRideWheelSettings> m_wheels;
};
} // namespace TrackedRides
