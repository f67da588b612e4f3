// Auto-merge walls: the variant table from the specification and the choice of variant from the
// walls that meet the two ends.
#include "Src/Game/Scenery/AutoMergeWallComponentManager.h"

#include "Src/Game/Scenery/PropNeighbourComponentManager.h"
#include "scripting/game/PlacementMaths.h"

#include <cinttypes>
#include <cmath>

namespace Game::SceneryLib
{
namespace M = Game::PlacementLib::Maths;

// Keeps one record per wall with nine prefab names and the variant entity now shown, and picks the
// variant from the neighbouring walls. Adding a component fills the names from the specification
// and queues the variant for two free ends. UpdateWall then measures each neighbour in the wall's
// own frame, reduces each end to a state of 0, 1 or 2 and passes the pair to SetVariant, which
// swaps the entity only when the index changes. SetServices has to supply the neighbour records
// before UpdateWall has an effect, and the world before variants are made.
AutoMergeWallComponentManager::AutoMergeWallComponentManager() : ComponentManagerBase(fStringA(kName)) {}

AutoMergeWallComponentManager::~AutoMergeWallComponentManager() = default;

const AutoMergeWallRecord* AutoMergeWallComponentManager::Find(EntityID entity) const
{
    return m_rows.Find(entity);
}

bool AutoMergeWallComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    for (const auto& request : batch)
    {
        const auto* spec = static_cast<const AutoMergeWallSpec*>(request.spec);
        AutoMergeWallRecord* added = spec ? m_rows.Add(request.entity) : nullptr;
        if (!added)
        {
            if (error)
                *error = String::Format("Entity %" PRIu64 " has an AutoMergeWall already or no specification", uint64_t(request.entity));
            return false;
        }
        AutoMergeWallRecord& r = *added;
        for (const char*& v : r.variants)
            v = nullptr;
        for (uint64_t i = 0; i < spec->count; ++i)
        {
            const AutoMergeWallEntry& e = spec->entries[i];
            // Negative 1 with positive 2 gives slot 1 + 3 x 2 = 7. Slots from 9 up are dropped,
            // and a later entry for the same slot replaces an earlier one.
            const uint32_t slot = uint32_t(e.negativeSide) + 3u * uint32_t(e.positiveSide);
            // The record keeps the specification's pointer, so the string must stay valid as long
            // as the row.
            if (slot < 9)
                r.variants[slot] = e.prefabName;
        }
        r.variantEntity = 0;
        // 0xFF matches no index from 0 to 8, so the SetVariant call below sees a change and queues
        // variant 0.
        r.variantIndex = kNoVariant;
        SetVariant(request.entity, 0, 0);
    }
    return true;
}

void AutoMergeWallComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
    {
        const AutoMergeWallRecord* r = m_rows.Find(e);
        if (!r)
            continue;
        // The row holds the variant's id, so the variant is destroyed before the row is removed.
        if (r->variantEntity && m_world)
            m_world->DestroyEntity(r->variantEntity);
        m_rows.Remove(e);
    }
}

void AutoMergeWallComponentManager::SetVariant(EntityID entity, uint8_t negativeSide, uint8_t positiveSide)
{
    AutoMergeWallRecord* found = m_rows.Find(entity);
    if (!found)
        return;
    AutoMergeWallRecord& r = *found;
    const uint8_t index = uint8_t(negativeSide + 3 * positiveSide);
    // An unchanged index returns early, so repeated updates do not destroy and queue the same
    // variant again. An index out of range keeps the present one.
    if (index == r.variantIndex || index >= 9)
        return;
    r.variantIndex = index;
    if (r.variantEntity && m_world)
        m_world->DestroyEntity(r.variantEntity);
    // An empty slot queues the empty name: the prefab queue decides what that makes.
    r.variantEntity = m_world ? m_world->QueueVariant(r.variants[index] ? r.variants[index] : "", entity) : 0;
}

void AutoMergeWallComponentManager::UpdateWall(EntityID entity, const std::vector<EntityID>& neighbours)
{
    if (!m_neighbours || m_rows.FindRow(entity) < 0)
        return;
    const PropNeighbourRecord* wall = m_neighbours->GetRecord(entity);
    if (!wall)
        return;
    // The wall's local axes in world space; dot products with them give offsets along its length
    // (X), height (Y) and thickness (Z).
    const fVector3 X = M::Rotate(wall->rotation, M::V3(1, 0, 0));
    const fVector3 Y = M::Rotate(wall->rotation, M::V3(0, 1, 0));
    const fVector3 Z = M::Rotate(wall->rotation, M::V3(0, 0, 1));
    const fVector3& a = wall->halfExtents;
    uint8_t sides[2] = {0, 0};  // negative, positive
    for (EntityID n : neighbours)
    {
        const PropNeighbourRecord* other = m_neighbours->GetRecord(n);
        // Only neighbours with alignment style 0 count as walls here.
        if (!other || other->gridAlignmentStyle != 0)
            continue;
        const fVector3 d = M::Sub(other->position, wall->position);
        const float w = M::Dot(d, X), y = M::Dot(d, Y), z = M::Dot(d, Z);
        // The neighbour's half extents turned by its rotation, then into the wall's frame, as
        // absolute values.
        const fVector3 turned = M::Rotate(other->rotation, other->halfExtents);
        const fVector3 g = M::V3(std::fabs(M::Dot(turned, X)), std::fabs(M::Dot(turned, Y)), std::fabs(M::Dot(turned, Z)));
        // The neighbour must start flush with this wall's far face. With a = (2, 1.5, 0.1) and a
        // neighbour turned a quarter, g = (0.1, 1.5, 2), that means |z| = 1.9, so it spans -0.1 to
        // 3.9.
        const bool faces = std::fabs(std::fabs(z) + a[2] - g[2]) < kTolerance;
        // Inner: the neighbour's side is flush with the wall's end, |w| = 2 - 0.1 = 1.9 in the
        // same example. Outer is the mirrored case, where the neighbour is the longer one along X.
        const bool inner = std::fabs(std::fabs(w) - a[0] + g[0]) < kTolerance;
        const bool outer = std::fabs(std::fabs(w) + a[0] - g[0]) < kTolerance;
        // Both tests hold together when the two have equal extent along X and the same centre;
        // that is no end joint, so exactly one must hold.
        const bool ends = faces && (inner != outer);
        // The heights must overlap by more than the tolerance: with 1.5 each, a wall stacked at y
        // = 3 fails the limit of 2.99.
        const bool joins = ends && std::fabs(y) < a[1] + g[1] - kTolerance;
        const uint8_t value = !joins ? 0 : (z < 0.0f ? 1 : 2);
        uint8_t& side = sides[w < 0.0f ? 0 : 1];
        // The highest state wins when several walls meet one end, so the order of neighbours does
        // not matter. A single joint at w = 1.9, z = 1.9 gives states 0 and 2, which is variant 6.
        side = value > side ? value : side;
    }
    SetVariant(entity, sides[0], sides[1]);
}
} // namespace Game::SceneryLib
