// "PathSystem": one path system per entity with the component, the world's primary path system
// (the saved one), change lists on request, the frame's two path steps and the world-save client
// "Paths". Loading is two-phase: the client's read keeps the saved parts under the entity it
// queues, and CompleteWorldSerialisationLoad commits them once every entity and the terrain exist.
// Main game thread only (the world serialises additions, frame steps and the save client); change
// lists' undo steps taken during a world frame wait in the commit queue for the frame's end.
#pragma once

#include "Src/Game/Paths/PathChangeList.h"
#include "Src/Game/Paths/PathWorldAdapter.h"
#include "Src/Game/Paths/PathsSaveFormat.h"
#include "data/serialisation/WorldSerialisation.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "render/views/RenderHandleRecords.h"

#include <map>
#include <memory>

class ParkTerrainLookup;

namespace Game::PathsLib
{
class PathResourceAdapter;
class PathGameServices;
class PathRenderComponent;
class PathSystem;
class PathJoinPartComponentManager;
class PathSystemComponentManager;

// The world-save client "Paths" (version 17, reads 13 and later).
class PathsSaveClient final : public Serialisation::WorldSerialisationClient
{
public:
    explicit PathsSaveClient(PathSystemComponentManager& owner) : m_owner(owner) {}
    void Save(Serialisation::Writer& writer) override;
    bool AcceptsOlderVersion(uint32_t savedVersion) override { return savedVersion >= kPathsSaveOldestVersion; }
    // The network is read whole into the staged load; Load makes its path system.
    bool Stage(Serialisation::Reader& reader, uint32_t savedVersion) override;
    void Load(Serialisation::Reader& reader, uint32_t savedVersion) override;
    void Discard() override;

    // The entity of the path system read last (all ones until a read).
    EntityID LastReadEntity() const { return m_lastRead; }
    // The request token the loaded path system's entity is made under, handed out once (-1: none).
    int64_t TakePendingLoadToken();
    void SetPendingLoadToken(int64_t token) { m_pendingToken = token; }

private:
    PathSystemComponentManager& m_owner;
    EntityID m_lastRead = ~EntityID(0);
    int64_t m_pendingToken = -1;
    // Set by Stage: the network read (null for an empty block) until Load or Discard.
    bool m_staged = false;
    std::unique_ptr<PathsLoadedNetwork> m_stagedNetwork;
};

class PathSystemComponentManager final : public ComponentManagerBase
{
public:
    static constexpr const char* kSaveClientName = "Paths";

    PathSystemComponentManager();
    ~PathSystemComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Shutdown() override;
    int64_t GetSpecSize() const override { return 0; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // False, with "PathSystemComponentManager::AddComponentToEntityFromSpec: Entity already has a
    // path system" appended to the error, for an entity that has one.
    bool AddComponentToEntityFromSpec(EntityID entity, const void* spec, fStringA* error);
    PathSystem* GetPathSystem(EntityID entity) const;
    PathChangeListRef CreateChangeList(EntityID entity) const;
    // Every path system's FindPartByEntity in map order; the first part found wins.
    PathPartRef FindPartForEntity(EntityID entity) const;
    void UpdatePartGeometryTask();
    // Queue-start crowd goals whose join-part entities did not exist at their commit.
    void UpdateCrowdGoalsTask();
    // Keeps the parts and connections under the entity until the load completes; empties the inputs.
    void StoreLoadedPathSystem(EntityID entity, std::vector<PathPartRef>& parts, PathConnectionMap& connections);
    // Commits every pending loaded network into the path system made meanwhile for its entity
    // (bound to the terrain), counting its spatial entries on the token (-1: none).
    // Commits the loaded networks; a loaded one replaces the primary system (whose entity goes)
    // and becomes the primary.
    void CompleteWorldSerialisationLoad(EntityID terrain, int64_t token);
    void RemoveAllPathSystems();

    void SetPrimaryPathSystemEntityID(EntityID entity) { m_primary = entity; }
    EntityID GetPrimaryPathSystemEntityID() const { return m_primary; }
    uint64_t PathSystemCount() const { return m_systems.size(); }
    std::vector<EntityID> PathSystemEntities() const;
    uint64_t PendingLoadCount() const { return m_pendingParts.size(); }

    // The part kinds' readers (filled by the kinds) and the terrain services of grounding.
    void SetPartReaders(const PathPartReaderTable& readers) { m_readers = readers; }
    const PathPartReaderTable& PartReaders() const { return m_readers; }
    void SetTerrainServices(const PathTerrainServices* terrain) { m_terrain = terrain; }
    // Takes the services and hands them to systems made from now on. They live as long as the
    // manager: longer than every path system it holds and than the save client's builders.
    void AdoptTerrainServices(std::unique_ptr<const PathTerrainServices> terrain)
    {
        m_terrain = terrain.get();
        m_ownedTerrain = std::move(terrain);
    }
    const PathTerrainServices* TerrainServices() const { return m_terrain; }
    // The world services of systems made from now on in place of the world adapter (tests, tools);
    // not owned, null for the adapter.
    void SetWorldServices(PathWorldServices* world) { m_worldOverride = world; }
    // The world links without a world (tests, tools); Init fills them from the world.
    void SetLinks(const PathWorldLinks& links, PathJoinPartComponentManager* joins);
    PathJoinPartComponentManager* JoinParts() const { return m_joins; }
    PathWorldAdapter* WorldAdapter() const { return m_adapter.get(); }
    // The follow-ups' world services and their recorded stand-ins (made in Init with a world).
    PathGameServices* GameServices() const { return m_services.get(); }
    // The render side's path component, fed by 'pgum' on the render-thread queue (made in Init
    // with a world).
    PathRenderComponent* RenderComponent() const { return m_renderComponent; }
    // The park terrains whose decal sets grounded parts are painted on.
    void SetTerrainLookup(ParkTerrainLookup* terrains);
    Serialisation::WorldSerialisation* Serialisation() const { return m_serialisation; }
    PathsSaveClient& SaveClient() { return m_saveClient; }
    // The undo steps of every system's change lists taken during a world frame: the world opens
    // the frame's reads before its frame tasks start and applies the steps once they have ended.
    PathCommitQueue& CommitQueue() { return m_commitQueue; }

private:
    friend class PathsSaveClient;
    void AttachServices(PathSystem& system);
    // Gives the path system its render handle and its render object.
    void RegisterWithRenderSide(EntityID entity, PathSystem& system);

    // Declared before the systems, so destroyed after them.
    std::unique_ptr<const PathTerrainServices> m_ownedTerrain;
    std::map<EntityID, std::unique_ptr<PathSystem>> m_systems;
    // After the systems, so destroyed before them: a queued list still reaches its system.
    PathCommitQueue m_commitQueue;
    std::unique_ptr<PathWorldAdapter> m_adapter;
    PathWorldServices* m_worldOverride = nullptr;
    std::unique_ptr<PathResourceAdapter> m_resources;
    std::unique_ptr<PathGameServices> m_services;
    // The world's scene-graph backend owns the component as the kind's handler (it adds and
    // removes the render side's path systems in its apply step); without one the manager owns it.
    PathRenderComponent* m_renderComponent = nullptr;
    std::unique_ptr<PathRenderComponent> m_ownRenderComponent;
    RenderHandleRecords m_renderHandles;
    PathJoinPartComponentManager* m_joins = nullptr;
    const PathTerrainServices* m_terrain = nullptr;
    void ReplacePrimaryWithLoaded(EntityID loaded);

    PathPartReaderTable m_readers;
    Serialisation::WorldSerialisation* m_serialisation = nullptr;
    PathsSaveClient m_saveClient;
    bool m_registered = false;
    EntityID m_primary = 0;
    std::map<EntityID, std::vector<PathPartRef>> m_pendingParts;
    std::map<EntityID, PathConnectionMap> m_pendingConnections;
};
} // namespace Game::PathsLib
