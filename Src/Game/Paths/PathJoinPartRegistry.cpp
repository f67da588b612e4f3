// Join shapes, source registration and join-part groups.
#include "Src/Game/Paths/PathJoinPartRegistry.h"

#include <algorithm>

#include "Src/Game/Paths/PathCommitMessages.h"

#include <cstring>

namespace Game::PathsLib
{
namespace
{
// Stores component shapes by entity, registered sources by owner with a reverse map, and committed
// parts by owner. Registering and removing a source change both registration maps under one
// exclusive hold of m_lock, so readers holding it shared see the two agree. The group table has
// m_groupLock instead, and no method here takes both locks. The two guard classes release their
// lock on every return path, which the many early returns rely on.
class RegistryShared
{
public:
    explicit RegistryShared(fReadWriteLock& l) : m_lock(l) { m_lock.AcquireShared(); }
    ~RegistryShared() { m_lock.ReleaseShared(); }

private:
    fReadWriteLock& m_lock;
};

class RegistryExclusive
{
public:
    explicit RegistryExclusive(fReadWriteLock& l) : m_lock(l) { m_lock.AcquireExclusive(); }
    ~RegistryExclusive() { m_lock.ReleaseExclusive(); }

private:
    fReadWriteLock& m_lock;
};

// Copies the bytes out instead of casting the pointer, so the address needs no particular
// alignment. T must be trivially copyable.
template <typename T>
T JoinBlockRead(const uint8_t* at)
{
    T v;
    memcpy(&v, at, sizeof(T));
    return v;
}

// Vectors are packed as three floats, 12 bytes apart, so vector 2 starts at byte 24. The fourth
// component is not stored and is set to 0.
fVector3 JoinBlockVector(const uint8_t* floats, uint32_t i)
{
    float f[3];
    memcpy(f, floats + 12 * i, sizeof(f));
    return fVector3(f[0], f[1], f[2], 0.0f);
}

// Bounds the climb through parents, so a cycle in the hierarchy ends after 65536 steps with 0
// instead of looping forever.
constexpr uint32_t kMaxJoinHierarchyDepth = 1u << 16;
} // namespace

PathJoinPartSourceRef PathJoinPartRegistry::FindJoinPart(EntityID owner) const
{
    RegistryShared guard(m_lock);
    auto it = m_ownerToSource.find(owner);
    return it == m_ownerToSource.end() ? PathJoinPartSourceRef() : it->second;
}

void PathJoinPartRegistry::SetJoinPart(PathJoinPartSourceRef source, EntityID owner)
{
    if (!source)
        return;
    RegistryExclusive guard(m_lock);
    auto it = m_ownerToSource.find(owner);
    if (it != m_ownerToSource.end())
    {
        if (it->second == source)
            return;
        // The reverse map is keyed by raw pointer and holds no reference, so the old source's
        // entry must go while the handle still names it. Overwriting the handle first would lose
        // the key and could leave a dangling pointer behind.
        m_sourceToOwner.erase(it->second.Get());
        it->second = source;
    }
    else
        m_ownerToSource.emplace(owner, source);
    m_sourceToOwner[source.Get()] = owner;
}

void PathJoinPartRegistry::RemoveJoinPart(EntityID owner)
{
    RegistryExclusive guard(m_lock);
    auto it = m_ownerToSource.find(owner);
    if (it == m_ownerToSource.end())
        return;
    // The reverse entry goes first because its key is read from the forward entry, whose erasure
    // may drop the last reference to the source.
    m_sourceToOwner.erase(it->second.Get());
    m_ownerToSource.erase(it);
}

// Returns a copy, so the caller can walk the parts after the lock is released while commits go on
// changing the group.
std::vector<PathPartRef> PathJoinPartRegistry::GetJoinPartsFromGroupID(EntityID group) const
{
    RegistryShared guard(m_groupLock);
    auto it = m_groups.find(group);
    return it == m_groups.end() ? std::vector<PathPartRef>() : it->second;
}

EntityID PathJoinPartRegistry::GetPathJoinPartGroupIDFromEntityID(EntityID shapeEntity) const
{
    RegistryShared guard(m_lock);
    EntityID result = kNoJoinGroup;
    // The scan does not stop at a match. The map is ordered by source address, so when several
    // sources share a shape entity the winner does not depend on registration order.
    for (const auto& [source, owner] : m_sourceToOwner)
    {
        EntityID e = 0;
        if (*source->GetShapeEntity(e) == shapeEntity)
            result = owner;
    }
    return result;
}

EntityID PathJoinPartRegistry::GetJunctionJoinEntityUpHierarchy(EntityID entity) const
{
    EntityID e = entity;
    for (uint32_t depth = 0; e != 0 && depth < kMaxJoinHierarchyDepth; ++depth)
    {
        // The entity itself is tested before its ancestors, and without a parent lookup it is the
        // only one tested.
        if (m_shapes.count(e))
            return e;
        e = m_parents ? m_parents(e) : 0;
    }
    return 0;
}

EntityID PathJoinPartRegistry::GetJoinPartShapeEntity(PathPartRef part) const
{
    if (!part)
        return 0;
    const EntityID owner = part->JoinPartOwner();
    if (owner == kNoJoinGroup)
        return 0;
    RegistryShared guard(m_lock);
    auto it = m_ownerToSource.find(owner);
    if (it == m_ownerToSource.end())
        return 0;
    EntityID e = 0;
    return *it->second->GetShapeEntity(e);
}

bool PathJoinPartRegistry::JoinPartSourceHasShapes(const PathPartRef& part) const
{
    if (!part || part->JoinPartOwner() == kNoJoinGroup)
        return false;
    RegistryShared guard(m_lock);
    auto it = m_ownerToSource.find(part->JoinPartOwner());
    if (it == m_ownerToSource.end())
        return false;
    const PathJoinPartSource& source = *it->second;
    switch (source.GetShapeSourceKind())
    {
    case PathJoinPartSource::kShapesFromComponent:
    {
        EntityID e = 0;
        auto shapes = m_shapes.find(*source.GetShapeEntity(e));
        return shapes != m_shapes.end() && !shapes->second.IsEmpty();
    }
    // Only the presence of the block counts here; its entry count is not looked at, unlike the
    // other two kinds, which must hold at least one record.
    case PathJoinPartSource::kShapesFromResourceData: return source.GetShapeResourceData() != nullptr;
    case PathJoinPartSource::kShapeRecords:
    {
        const fArray<ShapeRecord>* records = source.GetShapeRecords();
        return records && !records->IsEmpty();
    }
    default: return false;
    }
}

bool PathJoinPartRegistry::AddJoinShapesFromSpec(EntityID entity, const std::vector<PathJoinShapeSpec>& shapes)
{
    // Creates the entry if there is none, and otherwise appends, so a second call for the same
    // entity adds to its earlier shapes.
    fArray<ShapeRecord>& records = m_shapes[entity];
    for (const PathJoinShapeSpec& s : shapes)
    {
        ShapeRecord& r = records.EmplaceBack();
        // The positions alone decide the number of ends: three positions with two widths give
        // three ends, the last with width 0.
        const uint64_t n = s.endPositions.Count();
        // Directions and widths are read as far as their own arrays go; a missing entry reads 0.
        for (uint64_t i = 0; i < n; ++i)
        {
            r.endPositions.PushBack(fVector3(fLane::WithW(s.endPositions[i].m, 0.0f)));
            r.endDirections.PushBack(i < s.endDirections.Count() ? fVector3(fLane::WithW(s.endDirections[i].m, 0.0f))
                                                                 : fVector3(0.0f, 0.0f, 0.0f, 0.0f));
            r.endWidths.PushBack(fVector1(i < s.endWidths.Count() ? s.endWidths[i] : 0.0f));
        }
        for (const fVector3& p : s.outline)
            r.outline.PushBack(fVector3(fLane::WithW(p.m, 0.0f)));
        r.splineNames = s.splineNames;
        r.typeName = s.typeName;
        r.joinKind = s.joinKind;
        r.drawAsPath = s.drawAsPath;
    }
    return true;
}

std::vector<EntityID> PathJoinPartRegistry::JoinShapeEntities() const
{
    std::vector<EntityID> out;
    out.reserve(m_shapes.size());
    for (const auto& [entity, shapes] : m_shapes)
        out.push_back(entity);
    // The hash map's iteration order is unspecified, so sorting is what makes the result
    // repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

void PathJoinPartRegistry::RemoveJoinShapes(EntityID entity)
{
    m_shapes.erase(entity);
}

// The pointer refers into the map. It survives the adding of other entities, but not the removal
// of this entity's shapes or a clear.
const fArray<ShapeRecord>* PathJoinPartRegistry::JoinShapes(EntityID entity) const
{
    auto it = m_shapes.find(entity);
    return it == m_shapes.end() ? nullptr : &it->second;
}

void PathJoinPartRegistry::AppendJoinShapesFromResourceData(const void* block, fArray<ShapeRecord>& out)
{
    if (!block)
        return;
    const auto* b = static_cast<const uint8_t*>(block);
    const auto* entries = JoinBlockRead<const uint8_t*>(b);
    const uint8_t count = b[8];
    if (!entries)
        return;
    for (uint32_t e = 0; e < count; ++e)
    {
        // Entries are 56 bytes apart, so entry 2 starts at byte 112. Six pointers fill bytes 0 to
        // 47, followed by the kind, the draw flag and the counts of ends, outline points and
        // names.
        const uint8_t* at = entries + 56 * e;
        const auto* positions = JoinBlockRead<const uint8_t*>(at + 0);
        const auto* directions = JoinBlockRead<const uint8_t*>(at + 8);
        const auto* widths = JoinBlockRead<const uint8_t*>(at + 16);
        const auto* outline = JoinBlockRead<const uint8_t*>(at + 24);
        const auto* names = JoinBlockRead<const char* const*>(at + 32);
        const auto* typeName = JoinBlockRead<const char*>(at + 40);
        const uint8_t n = at[50], m = at[53], k = at[54];
        ShapeRecord& r = out.EmplaceBack();
        r.joinKind = at[48];
        r.drawAsPath = at[49] != 0;
        // A null array reads as zeros (ends) or nothing (outline, names).
        for (uint32_t i = 0; i < n; ++i)
        {
            r.endPositions.PushBack(positions ? JoinBlockVector(positions, i) : fVector3(0.0f, 0.0f, 0.0f, 0.0f));
            r.endDirections.PushBack(directions ? JoinBlockVector(directions, i) : fVector3(0.0f, 0.0f, 0.0f, 0.0f));
            float w = 0.0f;
            if (widths)
                memcpy(&w, widths + 4 * i, sizeof(w));
            r.endWidths.PushBack(fVector1(w));
        }
        for (uint32_t i = 0; outline && i < m; ++i)
            r.outline.PushBack(JoinBlockVector(outline, i));
        // A null name still adds an empty string, so the later names keep their indexes.
        for (uint32_t i = 0; names && i < k; ++i)
            r.splineNames.PushBack(names[i] ? fStringA(names[i]) : fStringA());
        if (typeName && typeName[0])
            r.typeName = fStringA(typeName);
    }
}

void PathJoinPartRegistry::OnJoinPartChangeCommitted(EntityID owner, const PathPartRef& part, bool added)
{
    if (!part)
        return;
    RegistryExclusive guard(m_groupLock);
    if (added)
    {
        // Duplicates are not checked: a part added twice is listed twice, and a single removal
        // then drops both, since the filter below leaves out every equal entry.
        m_groups[owner].push_back(part);
        return;
    }
    auto it = m_groups.find(owner);
    if (it == m_groups.end())
        return;
    std::vector<PathPartRef>& parts = it->second;
    std::vector<PathPartRef> kept;
    kept.reserve(parts.size());
    for (PathPartRef& p : parts)
        if (p != part)
            kept.push_back(std::move(p));
    parts.swap(kept);
    if (parts.empty())
        m_groups.erase(it);
}

void PathJoinPartRegistry::OnJoinPartChangeCommitted(const PathJoinPartChangeCommitedMessage& message)
{
    OnJoinPartChangeCommitted(message.ownerEntity, message.joinPart, message.added != 0);
}
void PathJoinPartRegistry::ReserveGroupIDsUpTo(EntityID id)
{
    EntityID current = m_groupCounter.load(std::memory_order_relaxed);
    // Only ever raises the counter. A failed exchange reloads current, so the loop also ends when
    // another thread has already passed id. With the counter at 5, reserving 9 makes the next id
    // taken 10, while reserving 3 changes nothing.
    while (current < id && !m_groupCounter.compare_exchange_weak(current, id, std::memory_order_relaxed))
    {
    }
}
} // namespace Game::PathsLib
