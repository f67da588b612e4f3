// The station guest list's face of a game world: the ride paths of its entities, the "RideSeat"
// and "GuestOnRide" scripts (run on the main thread, the caller waiting when it is elsewhere),
// the prefab queue for the guests' ride components, the guest brain's groups and the crowd's
// group templates.
#pragma once

#include "Src/Game/Rides/StationGuestServices.h"

class World;
class LuaComponentManager;
struct GameWorldManagers;

namespace Game::Crowd
{
class CrowdLocomotionSettings;
}

class GameStationWorld final : public Game::Rides::StationGuestServices
{
public:
    GameStationWorld(World& world, const GameWorldManagers& managers, const Game::Crowd::CrowdLocomotionSettings* templates)
        : m_world(world), m_managers(managers), m_templates(templates)
    {
    }

    EntityID FindRide(EntityID station, const char* path) override;
    bool ReservationData(EntityID trainOrRide, std::vector<EntityID>& seats) override;
    void ForceRemoveGuests(EntityID ride) override;
    void RunBoarding(void (*task)(void*), void* data) override;
    void AddRideComponents(EntityID guest, const Game::Rides::GuestRideComponents& components) override;
    void RemoveRideComponents(EntityID guest) override;
    std::vector<EntityID> GroupMembers(uint32_t group) override;
    void MemberData(EntityID guest, uint8_t& age, uint8_t& gender, uint8_t& groupType) override;
    void ApplyGroupTemplate(uint8_t groupType, uint16_t count, Game::Crowd::GuestGroupMember* members) override;

    // Runs fn(data) on the main thread and returns once it has run.
    static void OnMainThread(void (*fn)(void*), void* data, const char* name);

private:
    World& m_world;
    const GameWorldManagers& m_managers;
    const Game::Crowd::CrowdLocomotionSettings* m_templates;
};
