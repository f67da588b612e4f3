// "Track": one entry per ride's track (its holder, its track mesh resource and definition) in a
// map read from any thread under a spinning reader/writer lock. A track is pending from AddTrack
// until every entity its holder queued has been created; then its "track" feature activates.
#pragma once

#include "Src/Game/Track/RailComponentManager.h"
#include "Src/Game/Track/TrackHolder.h"
#include "Src/Game/Track/TrackMapLock.h"
#include "Src/Game/Track/TrackMesh.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"

#include <atomic>
#include <memory>
#include <vector>

namespace Prefabs
{
class PrefabManager;
}
namespace Entity
{
class EntityManagerImpl;
}

namespace Game::TrackLib
{
class TrackHolderWorld;
class TrackSectionComponentManager;
class TrackWorldServices;
struct TrackMeshRecord;

struct TrackSpec
{
    const char* trackMesh;  // the track mesh resource's name
};
static_assert(sizeof(TrackSpec) == 8, "the Track specification record");

// The world services the track code shares, made by the Track manager's Init.
struct TrackWorldContext
{
    class TrackComponentManager* track = nullptr;
    TrackSectionComponentManager* section = nullptr;
    RailComponentManager* rail = nullptr;
    ComponentManagerBase* terrainEditor = nullptr;
    ComponentManagerBase* pathJoinPart = nullptr;
    ComponentManagerBase* rideStation = nullptr;
    Entity::EntityManagerImpl* entities = nullptr;  // request-completion tokens
    ComponentManagerBase* entityName = nullptr;
    ComponentManagerBase* physicsWorld = nullptr;
    ComponentManagerBase* assetPackageProvider = nullptr;
    Prefabs::PrefabManager* prefabs = nullptr;
    ComponentManagerBase* spatialDatabase = nullptr;
    ComponentManagerBase* transform = nullptr;
    ComponentManagerBase* voxelTerrain = nullptr;
    // Set by the editing scripts (SetVoxelTerrainForTrackEditor), read by the commit tests.
    std::atomic<EntityID> trackEditorVoxelTerrain{kNoEntity};
};

class TrackComponentManager final : public ComponentManagerBase, public RailTrackLookup
{
public:
    static constexpr const char* kName = "Track";

    TrackComponentManager();
    ~TrackComponentManager() override;

    void Configure() override;
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Shutdown() override;
    int64_t GetSpecSize() const override { return sizeof(TrackSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    using ComponentManagerBase::AddComponentsToEntities;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // Services given before Init are kept; otherwise Init makes the world's own.
    void SetServices(TrackWorldServices* services, TrackSectionComponentManager* sections, RailComponentManager* rails);
    TrackWorldServices* Services() const { return m_services; }
    // The world side of the holders that scripts make (null outside a game world); set and
    // cleared by the world on its main thread while no script runs.
    void SetHolderWorld(TrackHolderWorld* world) { m_holderWorld = world; }
    TrackHolderWorld* HolderWorld() const { return m_holderWorld; }
    // The request-completion token of the last world load's tracks, taken once by the editing
    // scripts: -1 when no load is pending.
    void SetLoadNumber(int64_t number) { m_loadNumber.store(number, std::memory_order_release); }
    int64_t TakeLoadNumber() { return m_loadNumber.exchange(-1, std::memory_order_acq_rel); }
    TrackSectionComponentManager* Sections() const { return m_sections; }
    RailComponentManager* Rails() const { return m_rails; }
    const TrackWorldContext* Context() const { return m_context.get(); }
    // The track editor's voxel terrain (0: none) that the commit tests clear sections from;
    // nothing before Init.
    void SetVoxelTerrainForTrackEditor(EntityID terrain)
    {
        if (m_context)
            m_context->trackEditorVoxelTerrain.store(terrain, std::memory_order_relaxed);
    }
    EntityID TrackEditorTerrain() const
    {
        return m_context ? m_context->trackEditorVoxelTerrain.load(std::memory_order_relaxed) : kNoEntity;
    }

    // The holder's entry (the section code makes it before the Track component arrives).
    void AddHolder(EntityID entity, const TrackHolderRef& holder);
    void RemoveHolder(EntityID entity);
    TrackHolderRef FindHolder(EntityID entity) const;
    bool AddTrack(EntityID entity, const char* meshName, fStringA* error);
    void Task_FinaliseSections();
    bool IsPending(EntityID entity) const { return m_pending.Contains(entity); }
    uint64_t PendingCount() const { return m_pending.Size(); }
    uint64_t TrackCount() const;
    // Reads the entry's mesh definition under the reader lock; null without one.
    template <typename Fn>
    bool WithTrackMesh(EntityID entity, Fn&& fn) const
    {
        TrackMapReadScope lock(m_lock);
        const Entry* e = m_tracks.Find(entity);
        if (!e || !e->mesh)
            return false;
        fn(*e->mesh);
        return true;
    }

    // Every entry's mesh definition under the reader lock.
    template <typename Fn>
    void ForEachTrackMesh(Fn&& fn) const
    {
        TrackMapReadScope lock(m_lock);
        for (auto* n = m_tracks.Begin(); n; n = m_tracks.Next(n))
            if (n->value.mesh)
                fn(*n->value.mesh);
    }

    // Every entry's holder in map order, collected under the reader lock and called after it.
    template <typename Fn>
    void ForEachHolder(Fn&& fn) const
    {
        std::vector<TrackHolderRef> holders;
        {
            TrackMapReadScope lock(m_lock);
            for (auto* n = m_tracks.Begin(); n; n = m_tracks.Next(n))
                if (n->value.holder)
                    holders.push_back(n->value.holder);
        }
        for (const TrackHolderRef& h : holders)
            fn(*h);
    }

    // The station platform prefab named by the entry's track mesh resource; empty without one.
    fStringA PlatformPrefab(EntityID entity) const;

    TrackSection* FindSection(EntityID entity) const;
    void* GetEditToken(EntityID entity) const;
    bool FindRailTrack(EntityID rail, RailTrackInfo& out) const override;

    int32_t TrackFeature() const { return m_trackFeature; }
    // Configure finds the bit in the world's feature registry; managers outside a world are told.
    void UseTrackFeature(uint32_t featureId) { m_trackFeature = int32_t(featureId); }

private:
    struct Entry
    {
        TrackHolderRef holder;
        const TrackMeshRecord* resource = nullptr;
        std::unique_ptr<TrackMesh> mesh;
    };
    void ReleaseEntry(Entry& entry);

    std::unique_ptr<TrackWorldContext> m_context;
    std::unique_ptr<TrackWorldServices> m_ownServices;
    TrackWorldServices* m_services = nullptr;
    TrackHolderWorld* m_holderWorld = nullptr;
    std::atomic<int64_t> m_loadNumber{-1};
    TrackSectionComponentManager* m_sections = nullptr;
    RailComponentManager* m_rails = nullptr;
    int32_t m_trackFeature = -1;
    mutable TrackMapLock m_lock;
    fHashMap<EntityID, Entry> m_tracks;  // under m_lock
    fHashSet<EntityID> m_pending;
};

namespace TrackManagers
{
// Makes and registers the Track, TrackSection and Rail managers, in that order.
void Create(ComponentManagerSet& set);
// The section hit by a ray from origin along 1000 x direction in the "Track" collision layer of
// the physics world, with the hit position when asked; null for misses and other objects.
TrackSectionRef RayCast(TrackComponentManager& track, EntityID physicsWorldEntity, const fVector3& origin,
                        const fVector3& direction, fVector3* hitPosition);
} // namespace TrackManagers
} // namespace Game::TrackLib
