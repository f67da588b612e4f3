// The ride managers' face of a game world: the prefab queue with its request tokens, transforms,
// destruction, the hidden render flag (recorded until the scene graph's flag bindings exist) and
// the "Rides" database.
#pragma once

#include "Src/Game/Rides/RideParkAreaLog.h"
#include "Src/Game/Rides/RideWorldServices.h"

#include <atomic>
#include <cstdint>

class GameCallLog;
class NamedDatabaseManager;
class TransformManager;
class World;

namespace Entity
{
class EntityManagerImpl;
}
namespace Prefabs
{
class PrefabManager;
}
namespace Game::SceneryLib::Editor
{
class SceneRenderFlags;
}

class GameRideWorld final : public Game::Rides::RideWorldServices
{
public:
    GameRideWorld(World& world, TransformManager* transforms, NamedDatabaseManager* databases, GameCallLog* calls);

    bool HasPrefab(const fStringA& name) override;
    EntityID QueueCreateEntity(const Game::Rides::RideEntityRequest& request) override;
    int64_t TakeRequestToken() override;
    bool HaveRequestsCompleted(int64_t token) override;
    void DestroyEntity(EntityID entity) override;
    void SetLocalTransform(EntityID entity, const fTransformQ& transform) override;
    fTransformQ GetLocalTransform(EntityID entity) override;
    fTransformQ GetWorldTransform(EntityID entity) override;
    EntityID FindEntityByPath(EntityID from, const char* path) override;
    void SetHidden(EntityID entity, bool hidden) override;
    bool QueryRides(const char* statement, const fStringA& parameter, fStringA& out) override;
    std::unique_ptr<Game::Rides::RideRowQuery> OpenRidesQuery(const char* statement) override;

    // Hidden-flag changes asked so far (the recorded scene graph side).
    uint64_t HiddenChanges() const { return m_hiddenChanges.load(std::memory_order_relaxed); }
    // Where the hidden flag goes (kind 2 on the entity and its descendants); recorded without.
    void SetRenderFlags(Game::SceneryLib::Editor::SceneRenderFlags* flags) { m_renderFlags = flags; }
    // The rides' park log line, which the world registers while the rides are linked.
    ParkAreaLog* ParkLog() { return m_parkLog; }
    void SetParkLog(ParkAreaLog* log) { m_parkLog = log; }

private:
    World& m_world;
    Prefabs::PrefabManager* m_prefabs;
    Entity::EntityManagerImpl* m_entities;
    TransformManager* m_transforms;
    NamedDatabaseManager* m_databases;
    GameCallLog* m_calls;
    std::atomic<uint64_t> m_hiddenChanges{0};
    ParkAreaLog* m_parkLog = nullptr;
    Game::SceneryLib::Editor::SceneRenderFlags* m_renderFlags = nullptr;
};
