// What the ride managers need of their world, behind one face: the prefab queue and its
// request-completion tokens, transforms, destruction, the hidden render flag and the "Rides"
// database. The world's adapter answers them in the program; tests give a fake.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>
#include <memory>

namespace Game::Rides
{
constexpr int64_t kNoRequest = -1;

struct RideEntityRequest
{
    fStringA prefab;
    fStringA entityName;  // empty: a generated name
    EntityID parent = kNoEntity;
    fTransformQ transform;
    int64_t token = kNoRequest;
    EntityID preassigned = kNoEntity;  // 0: the queue takes a new id
};

// A "Rides" statement prepared once and run again for each parameter: one text parameter, the
// row read by column index. A statement that failed stays failed and finds no rows.
class RideRowQuery
{
public:
    virtual ~RideRowQuery() = default;
    // Binds the parameter and steps once; true when a row is there to read.
    virtual bool Run(const fStringA& parameter) = 0;
    virtual double Real(int32_t column) const = 0;
    virtual int64_t Int(int32_t column) const = 0;
};

class RideWorldServices
{
public:
    virtual ~RideWorldServices() = default;
    virtual bool HasPrefab(const fStringA& name) = 0;
    // The entity's id, counted on the request's token; 0 when the prefab is missing.
    virtual EntityID QueueCreateEntity(const RideEntityRequest& request) = 0;
    virtual int64_t TakeRequestToken() = 0;
    virtual bool HaveRequestsCompleted(int64_t token) = 0;
    virtual void DestroyEntity(EntityID entity) = 0;
    virtual void SetLocalTransform(EntityID entity, const fTransformQ& transform) = 0;
    // The identity for an entity without a transform.
    virtual fTransformQ GetLocalTransform(EntityID entity) = 0;
    // The entity's transform in the world; worlds without a hierarchy answer its local one.
    virtual fTransformQ GetWorldTransform(EntityID entity) { return GetLocalTransform(entity); }
    virtual EntityID FindEntityByPath(EntityID from, const char* path) = 0;
    virtual void SetHidden(EntityID entity, bool hidden) = 0;
    // One step of a "Rides" statement with one text parameter: true when a row came, with its
    // first column in `out` when that is text (else empty).
    virtual bool QueryRides(const char* statement, const fStringA& parameter, fStringA& out) = 0;
    // The named "Rides" statement for repeated rows; null without the database or the statement.
    virtual std::unique_ptr<RideRowQuery> OpenRidesQuery(const char* statement) { return nullptr; }
};
} // namespace Game::Rides
