// "VoxelTerrainSerialisation": marks the entities whose terrain goes into world saves, and is the
// world-save client "VoxelTerrain" (version 5, reading 1 to 5). A save writes each marked entity's
// prefab, name, ids, local transform and grid; a load queues the entities' re-creation from their
// prefabs and hands each saved grid to the terrain manager, so the re-created terrain is rebuilt
// from it instead of being filled. Threading: save and load run on the world's save steps.
#pragma once

#include "data/serialisation/WorldSerialisation.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"

#include <atomic>
#include <memory>
#include <cstdint>

class TransformManager;
class EntityNameComponentManager;
namespace Prefabs
{
class PrefabManager;
}
namespace Entity
{
class EntityManagerImpl;
}

namespace Game::Terrain
{
class VoxelGrid;
class VoxelTerrainComponentManager;

class VoxelTerrainSerialisationComponentManager final : public ComponentManagerBase,
                                                        public Serialisation::WorldSerialisationClient
{
public:
    static constexpr uint32_t kVersion = 5;

    VoxelTerrainSerialisationComponentManager();
    ~VoxelTerrainSerialisationComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Shutdown() override;
    int64_t GetSpecSize() const override { return int64_t(sizeof(const char*)); }
    // Entries with a name are kept (a second one for an entity keeps the first); always succeeds.
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // What Init finds, for worlds and tests alike.
    struct Services
    {
        Serialisation::WorldSerialisation* serialisation = nullptr;
        Entity::EntityManagerImpl* entities = nullptr;
        Prefabs::PrefabManager* prefabs = nullptr;
        TransformManager* transforms = nullptr;
        EntityNameComponentManager* names = nullptr;
        VoxelTerrainComponentManager* terrains = nullptr;
    };
    void SetServices(const Services& services) { m_services = services; }
    const Services& GetServices() const { return m_services; }

    void Save(Serialisation::Writer& writer) override;
    bool AcceptsOlderVersion(uint32_t savedVersion) override { return savedVersion >= 1 && savedVersion <= kVersion; }
    // Reads every entry and its grid into the staged load; false (nothing kept) when one does
    // not read whole.
    bool Stage(Serialisation::Reader& reader, uint32_t savedVersion) override;
    // Queues the staged entries' re-creation and hands their grids to the terrain manager.
    void Load(Serialisation::Reader& reader, uint32_t savedVersion) override;
    void Discard() override;

    // The token of the last load once (-1 when there is none); the scripts collect it.
    int64_t TakeLoadToken() { return m_loadToken.exchange(-1, std::memory_order_acq_rel); }
    uint64_t Count() const { return m_prefabNames.Size(); }
    // Entries loads have accepted so far, each queued for creation when there is a prefab manager.
    uint64_t AcceptedEntries() const { return m_accepted; }

    // What a world file's "VoxelTerrain" block holds, read offline: "entries N, grids G" then, per
    // grid, its blocks, block edge and voxel size. False when the file does not read.
    static bool DescribeTerrainInWorldFile(const fStringA& path, fStringA& description);

private:
    struct StagedLoad;
    // Reads the entity's terrain record: its grid when it has one (null otherwise).
    VoxelGrid* ReadTerrain(Serialisation::Reader& reader, uint32_t version);

    Services m_services;
    std::unique_ptr<StagedLoad> m_staged;
    fTreeMap<EntityID, fStringA> m_prefabNames;
    std::atomic<int64_t> m_loadToken{-1};
    uint64_t m_accepted = 0;
    bool m_registered = false;
};
} // namespace Game::Terrain
