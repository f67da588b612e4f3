// "Rail": one rail per RailSection entity, its curve, flags and two ends, joined to other rails
// only where end positions are bit-for-bit equal. Adding or removing rails rebuilds the meshes of
// every touched rail once per batch, since end caps depend on the neighbours' mesh groups. Runs
// where the entity manager applies component changes; the map and registry have no lock.
#pragma once

#include "render/models/ExtrusionManager.h"
#include "Src/Game/Track/RailEndRegistry.h"
#include "Src/Game/Track/RailRecord.h"
#include "Src/Game/Track/TrackWorldServices.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Game::TrackLib
{
class RailCurve;
class TrackMesh;

struct RailSpec
{
    float StartPos[3];
    float StartYPR[3];
    float StartTwist;
    float EndPos[3];
    float EndYPR[3];
    float EndTwist;
    const char* MeshGroup;
    const char* ElementName;
    float ElementScale;
    uint32_t TrackBehaviourFlags;
};
static_assert(sizeof(RailSpec) == 80, "the Rail specification record");

// What a rail needs of its track: found through the rail entity's section.
struct RailTrackInfo
{
    EntityID trackEntity = kNoEntity;
    const TrackMesh* mesh = nullptr;
    uint32_t sectionState = 0;
};
class RailTrackLookup
{
public:
    virtual bool FindRailTrack(EntityID rail, RailTrackInfo& out) const = 0;

protected:
    ~RailTrackLookup() = default;
};

class RailComponentManager final : public ComponentManagerBase
{
public:
    static constexpr const char* kName = "Rail";

    RailComponentManager();
    ~RailComponentManager() override;

    // Binds the world's Track and TrackSection managers.
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Shutdown() override;
    void Configure() override;
    int64_t GetSpecSize() const override { return sizeof(RailSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    using ComponentManagerBase::AddComponentsToEntities;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // Tests and the Track manager's Init: the track lookup and the world services.
    void SetServices(const RailTrackLookup* tracks, TrackWorldServices* services)
    {
        m_tracks = tracks;
        m_services = services;
    }

    RailRecord* FindRail(EntityID entity) const;
    void RebuildRail(EntityID entity);
    // Lets go of every rail's mesh set: the builder that made them is going away.
    void ReleaseMeshSets();
    template <typename Fn>
    void ForEachRail(Fn&& fn) const
    {
        for (auto* n = m_rails.Begin(); n; n = m_rails.Next(n))
            fn(*n->value.record);
    }
    static RailComponentManager* Find(World& world);

    const RailEndRegistry& EndRegistry() const { return m_ends; }
    uint64_t RailCount() const { return m_rails.Size(); }
    // The mesh instances of the rail's last rebuild (null when it built none).
    const ExtrusionClientPiece* MeshInstances(EntityID entity) const;

private:
    struct Entry
    {
        const RailSpec* spec = nullptr;
        std::unique_ptr<RailRecord> record;
        std::unique_ptr<RailCurve> curve;
        std::unique_ptr<ExtrusionClientPiece> meshes;
    };
    using RebuildList = std::vector<EntityID>;

    void AddRail(EntityID entity, const RailSpec& spec, RebuildList& rebuild);
    void DestroyEntry(EntityID entity, Entry& entry);
    static void AddOnce(RebuildList& list, EntityID entity);

    const RailTrackLookup* m_tracks = nullptr;
    TrackWorldServices* m_services = nullptr;
    fHashMap<EntityID, Entry> m_rails;
    RailEndRegistry m_ends;
};
} // namespace Game::TrackLib
