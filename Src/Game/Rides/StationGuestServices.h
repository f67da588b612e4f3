// What the station guest list needs of its world, behind one face: the ride of a station, the
// "RideSeat" and "GuestOnRide" scripts, the prefab manager's component queue for guests, the
// guest brain's groups with their demographics and the crowd's group templates. The world's
// adapter answers them in the program (script calls hop to the main thread and wait there); tests
// give a fake.
#pragma once

#include "Src/Game/Crowd/CrowdLocomotionSettings.h"
#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fVector.h"

#include <cstdint>
#include <vector>

namespace Game::Rides
{
// The two components a boarded guest gets: "GuestOnRide" and "GuestOnNavSpline" (whose seat is
// the guest's place).
struct GuestRideComponents
{
    EntityID station = kNoEntity;
    EntityID ride = kNoEntity;
    EntityID place = kNoEntity;
    uint32_t group = 0;
    fVector3 layout{0.0f, 0.0f, 0.0f, 0.0f};
    // The station walk's speed (m/s) and first route (1: from the entrance to the place): without
    // them the guest's walk record would hold no route and a speed of 0, and it would never reach
    // its place.
    float walkSpeed = 0.0f;
    int32_t firstRouteType = 0;
    // A rider put back into its seat (a loaded park's): the train and the seat entity it sits in;
    // both 0 for a guest that walks to its place.
    EntityID train = kNoEntity;
    EntityID seat = kNoEntity;
};

class StationGuestServices
{
public:
    virtual ~StationGuestServices() = default;
    // The ride a station's specification path names; the station itself for an empty path.
    virtual EntityID FindRide(EntityID station, const char* path) = 0;
    // "RideSeat"'s GetReservationDataForRide of a train or flat ride, read as entity ids; false
    // (and no seats) when the script gives no list.
    virtual bool ReservationData(EntityID trainOrRide, std::vector<EntityID>& seats) = 0;
    // "GuestOnRide"'s OnGuestsForceRemoved for the ride; returns once the script has run.
    virtual void ForceRemoveGuests(EntityID ride) = 0;
    // Runs the boarding of one group where the prefab manager's script tables may be built (the
    // main thread) and returns once it has run.
    virtual void RunBoarding(void (*task)(void*), void* data) = 0;
    virtual void AddRideComponents(EntityID guest, const GuestRideComponents& components) = 0;
    virtual void RemoveRideComponents(EntityID guest) = 0;
    // The group's members in the brain's order, and each member's template attributes and the
    // group's kind from its "GuestData" row.
    virtual std::vector<EntityID> GroupMembers(uint32_t group) = 0;
    virtual void MemberData(EntityID guest, uint8_t& age, uint8_t& gender, uint8_t& groupType) = 0;
    // Fills the members' template offsets for the group kind and member count.
    virtual void ApplyGroupTemplate(uint8_t groupType, uint16_t count, Game::Crowd::GuestGroupMember* members) = 0;
};
} // namespace Game::Rides
