// The tube supports of one world: each record solves its support against the ground and shapes,
// registers its brace nodes, braces them and turns the result into an instanced extrusion mesh.
// Supports rebuild when added, moved, disturbed in their volume or when a neighbour's nodes change.
// Not thread-safe: add, remove, the message handlers' volume walks and the frame task are
// serialised by the owner.
#pragma once

#include "Src/Game/Supports/BoundsTree.h"
#include "Src/Game/Supports/SupportBraces.h"
#include "Src/Game/Supports/SupportSolver.h"
#include "kestro/src/core/entity/EntityID.h"
#include "render/models/ExtrusionManager.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Game::Supports
{
class RuntimeSupportSet;

// What the tube supports ask of their world besides the solver's queries.
class TubeSupportWorld
{
public:
    // Queues the entity of the support set's prefab; kNoEntity when it cannot.
    virtual EntityID CreateSupportSetEntity(const char* name) = 0;
    // The runtime support set of a support-set entity, null while it is not loaded.
    virtual const RuntimeSupportSet* FindSupportSet(EntityID entity) = 0;
    virtual bool WorldTransform(EntityID entity, fTransformQ& out) = 0;
    // A record was made (true) or released (false): its moves are wanted from then on, or no more.
    virtual void WatchTransform(EntityID, bool) {}

protected:
    ~TubeSupportWorld() = default;
};

struct SupportSetCacheEntry
{
    std::string name;
    EntityID entity = kNoEntity;
    const RuntimeSupportSet* set = nullptr;
    SupportBraceRegistry braces;
};

struct TubeSupportRecord
{
    fVector3 curvature{0, 0, 0, 0};
    SupportSetCacheEntry* entry = nullptr;
    // The extrusion instance the mesh was made in, held so that it outlives the mesh even when
    // its support set goes first.
    ExtrusionRef<ExtrusionManager> meshOwner;
    // The placed piece with its blocks: tubes under mode 0, models under mode 1, each block
    // tagged with its tube or model index.
    ExtrusionClientPiece mesh;
    BoundsTreeHandle box;
    SupportBraceChain chain;
    bool built = false;
    SupportBuild last;  // what the last solve emitted (kept for the log and checks)
};

// Totals over all records, for the park's log line. A built support's foot is the lowest end of
// its column segments; it is grounded when the terrain lies the footer's height plus clearance
// below it (within kSupportFootTolerance), as the solver put it there.
struct TubeSupportCounts
{
    uint64_t built = 0, failed = 0, segments = 0, models = 0, braceNodes = 0, braces = 0, feet = 0, feetGrounded = 0;
    // What the support sets' extrusion managers hold of the built supports' meshes.
    uint64_t meshEntries = 0, meshBlocks = 0, meshPieces = 0;
};
constexpr float kSupportFootTolerance = 0.01f;

class TubeSupportSystem final : public SupportBraceListener
{
public:
    // Shape changes of kind 0 matter only for these categories; kind 1 is the terrain.
    enum : uint32_t { kVolumeShapes = 0, kVolumeTerrain = 1 };

    TubeSupportSystem(const SupportWorldQueries& queries, TubeSupportWorld& world);
    ~TubeSupportSystem();

    // False with "Could not load support set '<name>'" while the named set is not loaded.
    bool AddTubeSupport(EntityID entity, const char* setName, const fVector3& curvature, std::string& error);
    void RemoveTubeSupport(EntityID entity);
    SupportSetCacheEntry* FindOrCreateSupportSetEntry(const char* name);

    // Rebuilds each moved support that has a record now, and takes it out of the rebuild set.
    void OnTransformsChanged(const std::vector<std::pair<EntityID, fTransformQ>>& moved);
    // Marks the supports whose boxes overlap a changed volume.
    void OnSpatialVolumeChanged(uint32_t kind, uint32_t categoryMask, const BoundsTreeBox& box);
    // Rebuilds what was marked; marks raised meanwhile wait for the next pass.
    void RebuildDirty();
    bool HasDirty() const { return !m_rebuild.empty(); }
    void Shutdown();

    void MarkSupportDirty(EntityID entity) override { m_rebuild.insert(entity); }

    const TubeSupportRecord* Find(EntityID entity) const;
    size_t RecordCount() const { return m_records.size(); }
    TubeSupportCounts Counts() const;
    const BoundsTree& SupportBounds() const { return m_bounds; }

private:
    void Rebuild(EntityID entity, TubeSupportRecord& record, const fTransformQ& transform);
    void BuildMesh(TubeSupportRecord& record, const SupportBuild& build);
    void Release(TubeSupportRecord& record);
    // The entry's runtime set as its manager has it now (a set entity's component may have gone
    // or been made again since the entry last looked); the brace registry follows it.
    const RuntimeSupportSet* CurrentSet(SupportSetCacheEntry& entry);

    const SupportWorldQueries& m_queries;
    TubeSupportWorld& m_world;
    std::unordered_map<EntityID, std::unique_ptr<TubeSupportRecord>> m_records;
    std::map<std::string, std::unique_ptr<SupportSetCacheEntry>> m_sets;
    std::unordered_set<EntityID> m_rebuild;
    BoundsTree m_bounds;
};

// The instance transforms of a support mesh: two per segment (start, end frames), then one per
// placed model, as rows of a 3 x 4 matrix with the position in the fourth column.
std::vector<ExtrusionTransform> SupportMeshTransforms(const SupportBuild& build);
} // namespace Game::Supports
