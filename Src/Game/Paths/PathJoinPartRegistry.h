// The registry behind the "PathJoinPart" component: the join shapes entities carry, the source
// each owner registers for its joins (and back), and per owner the committed join parts (its
// join-part group) learnt from 'pjcc' deliveries. The registration maps and the group map each
// have a lock of their own: 'pjcc' is delivered on any thread.
#pragma once

#include "Src/Game/Paths/IPathPart.h"
#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/threads/fReadWriteLock.h"

#include <atomic>
#include <functional>
#include <map>
#include <unordered_map>
#include <vector>

namespace Game::PathsLib
{
class PathJoinPartChangeCommitedMessage;

inline constexpr EntityID kNoJoinGroup = ~EntityID(0);

// One join shape, in the owner's local frame.
struct ShapeRecord
{
    fArray<fVector3> endPositions;
    fArray<fVector3> endDirections;
    fArray<fVector1> endWidths;
    fArray<fVector3> outline;
    fArray<fStringA> splineNames;
    fArray<fVector3> elementPoints;  // ready edge elements, nine vectors each (kind-2 sources)
    fArray<fVector3> snapPoints;
    fStringA typeName;
    int32_t joinKind = PathJoinPartType_None;
    bool drawAsPath = false;
};

// One shape of the "PathJoinPart" component specification. The end count is the number of
// positions; directions and widths are read as far as their own arrays go.
struct PathJoinShapeSpec
{
    fArray<fVector3> endPositions;
    fArray<fVector3> endDirections;
    fArray<float> endWidths;
    fArray<fVector3> outline;
    fArray<fStringA> splineNames;
    fStringA typeName;
    uint8_t joinKind = 0;
    bool drawAsPath = false;
};

// What an owner (ride, facility, entrance, scenery) registers to describe its joins.
class PathJoinPartSource : public fRefCounted
{
public:
    enum ShapeSourceKind : int32_t
    {
        kShapesFromComponent = 0,
        kShapesFromResourceData = 1,
        kShapeRecords = 2,
    };
    virtual uint32_t* GetTypeID(uint32_t& out) const = 0;
    virtual bool QueryClassFlag() const { return true; }
    // The owner the source is registered under (the join-part group id); kNoJoinGroup for none.
    virtual EntityID* GetOwnerEntity(EntityID& out) const = 0;
    virtual EntityID* GetShapeEntity(EntityID& out) const = 0;
    virtual void Reserved() const {}
    virtual int32_t GetShapeSourceKind() const = 0;
    virtual const void* GetShapeResourceData() const { return nullptr; }
    virtual const fArray<ShapeRecord>* GetShapeRecords() const { return nullptr; }

protected:
    ~PathJoinPartSource() override = default;
};
using PathJoinPartSourceRef = fRefHandle<PathJoinPartSource>;

class PathJoinPartRegistry
{
public:
    // The parent in the transform hierarchy (0 at a root); read for the up-hierarchy lookup.
    using ParentLookup = std::function<EntityID(EntityID)>;

    explicit PathJoinPartRegistry(ParentLookup parents = ParentLookup()) : m_parents(std::move(parents)) {}
    PathJoinPartRegistry(const PathJoinPartRegistry&) = delete;
    PathJoinPartRegistry& operator=(const PathJoinPartRegistry&) = delete;

    PathJoinPartSourceRef FindJoinPart(EntityID owner) const;
    // Replaces a different source registered under the owner.
    void SetJoinPart(PathJoinPartSourceRef source, EntityID owner);
    void RemoveJoinPart(EntityID owner);
    std::vector<PathPartRef> GetJoinPartsFromGroupID(EntityID group) const;
    // The owner of the last registered source (in reverse-map order) whose shape entity matches;
    // kNoJoinGroup when none does.
    EntityID GetPathJoinPartGroupIDFromEntityID(EntityID shapeEntity) const;
    // The entity, or the nearest ancestor, that carries join shapes; 0 when none does.
    EntityID GetJunctionJoinEntityUpHierarchy(EntityID entity) const;
    // The shape entity of the source registered under a join part's owner; 0 when there is none.
    EntityID GetJoinPartShapeEntity(PathPartRef part) const;
    // Whether the source registered under a join part's owner still gives shapes: its shape
    // entity's component shapes, or the shapes it holds itself.
    bool JoinPartSourceHasShapes(const PathPartRef& part) const;

    bool AddJoinShapesFromSpec(EntityID entity, const std::vector<PathJoinShapeSpec>& shapes);
    void RemoveJoinShapes(EntityID entity);
    void ClearJoinShapes() { m_shapes.clear(); }
    // The entities that carry join shapes, in entity order.
    std::vector<EntityID> JoinShapeEntities() const;
    const fArray<ShapeRecord>* JoinShapes(EntityID entity) const;
    // One record per entry of a join resource shape block (64-bit pointers, resolved in memory).
    static void AppendJoinShapesFromResourceData(const void* block, fArray<ShapeRecord>& out);

    // 'pjcc': added parts join their owner's group; removed ones leave it, and an empty group goes.
    void OnJoinPartChangeCommitted(EntityID owner, const PathPartRef& part, bool added);
    void OnJoinPartChangeCommitted(const PathJoinPartChangeCommitedMessage& message);

    // The join-part group counter every owner takes its group id from (ids from 1); ids a save
    // brought in are reserved so that later ones stay above them.
    EntityID TakeGroupID() { return m_groupCounter.fetch_add(1, std::memory_order_relaxed) + 1; }
    void ReserveGroupIDsUpTo(EntityID id);

    uint64_t SavedValue() const { return m_savedValue; }
    void SetSavedValue(uint64_t v) { m_savedValue = v; }

private:
    ParentLookup m_parents;
    std::unordered_map<EntityID, fArray<ShapeRecord>> m_shapes;
    std::unordered_map<EntityID, std::vector<PathPartRef>> m_groups;
    std::map<const PathJoinPartSource*, EntityID> m_sourceToOwner;
    std::unordered_map<EntityID, PathJoinPartSourceRef> m_ownerToSource;
    uint64_t m_savedValue = 0;
    std::atomic<EntityID> m_groupCounter{0};
    mutable fReadWriteLock m_lock;
    mutable fReadWriteLock m_groupLock;
};
} // namespace Game::PathsLib
