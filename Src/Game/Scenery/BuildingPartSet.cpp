// Building part sets: flattening groups into pieces, edit states, highlights and the region and
// vertical extent of the set's grid props.
#include "Src/Game/Scenery/BuildingPartSet.h"

#include "scripting/game/PlacementMaths.h"

#include <cfloat>
#include <cmath>

namespace Game::SceneryLib::Editor
{
using namespace Game::PlacementLib;
namespace M = Game::PlacementLib::Maths;

namespace
{
// Maintains a flat, duplicate-free list of scenery piece ids and measures the space they fill. Add
// and Remove look up a part's committed data, walk down through groups with a per-call visited
// list that stops cycles, and act on the single pieces they reach. Both keep the count of
// uneditable members and the entities' highlight flags in step with the list. The region and
// extent queries read the committed data afresh on each call, so they follow changes to the parts
// and skip members that are not grid props.
bool Visited(fArray<int32_t>& visited, int32_t group)
{
    for (int32_t g : visited)
        if (g == group)
            return true;
    visited.PushBack(group);
    return false;
}

// Gives an empty reference both without a manager and for an unknown id, so callers test only the
// result.
PlacementPartDataRef DataOf(PlacementPartManager* parts, int32_t id)
{
    PlacementPartRef part = parts ? parts->GetPart(id) : PlacementPartRef();
    return part ? part->GetCommittedData() : PlacementPartDataRef();
}
} // namespace

int32_t BuildingPartSet::EditStateOf(const PlacementPartDataRef& data)
{
    // The cast is unchecked: callers must first have tested for ModularSceneryPartData.
    return static_cast<const ModularSceneryPartData&>(*data).editState;
}

void BuildingPartSet::ApplyHighlight(EntityID entity, uint32_t mask) const
{
    if (!entity || !m_sceneGraph)
        return;
    // Writes all four channels, clearing those absent from the mask, so a mask of 0 removes the
    // whole highlight. Mask 5 sets kinds 4 and 16 and clears 8 and 32.
    for (uint32_t i = 0; i < 4; ++i)
        m_sceneGraph->ModifyFlags(entity, 4u << i, (mask >> i & 1u) != 0, true);
}

bool BuildingPartSet::Add(int32_t partID)
{
    fArray<int32_t> visited;
    return AddVisiting(partID, visited);
}

bool BuildingPartSet::AddVisiting(int32_t partID, fArray<int32_t>& visited)
{
    const PlacementPartDataRef data = DataOf(m_parts, partID);
    if (!data)
        return false;
    if (data->IsA(BuildingGroupPartData::kTypeId))
    {
        if (Visited(visited, partID))
            return false;
        const auto& group = static_cast<const BuildingGroupPartData&>(*data);
        bool any = false;
        // The recursive call stands left of the ||; the other way round, the first new piece would
        // stop the remaining members from being added.
        for (int32_t id : group.gridMembers)
            any = AddVisiting(id, visited) || any;
        for (int32_t id : group.nonGridMembers)
            any = AddVisiting(id, visited) || any;
        return any;
    }
    if (!data->IsA(ModularSceneryPartData::kTypeId) || Contains(partID))
        return false;
    // State 2 is the editable one; every other value counts against CanEdit.
    if (EditStateOf(data) != 2)
        ++m_uneditableCount;
    m_members.PushBack(uint32_t(partID));
    // A new piece takes on the highlight the set already shows.
    ApplyHighlight(m_parts->PlacementIDToEntityID(partID), m_highlightMask);
    return true;
}

void BuildingPartSet::Remove(int32_t partID)
{
    fArray<int32_t> visited;
    RemoveVisiting(partID, visited);
}

void BuildingPartSet::RemoveVisiting(int32_t partID, fArray<int32_t>& visited)
{
    const PlacementPartDataRef data = DataOf(m_parts, partID);
    if (!data)
        return;
    if (data->IsA(BuildingGroupPartData::kTypeId))
    {
        if (Visited(visited, partID))
            return;
        const auto& group = static_cast<const BuildingGroupPartData&>(*data);
        for (int32_t id : group.gridMembers)
            RemoveVisiting(id, visited);
        for (int32_t id : group.nonGridMembers)
            RemoveVisiting(id, visited);
        return;
    }
    if (!data->IsA(ModularSceneryPartData::kTypeId))
        return;
    for (uint64_t i = 0; i < m_members.Count(); ++i)
    {
        if (m_members[i] != uint32_t(partID))
            continue;
        // Balances the increment made in AddVisiting or the recount in SetAllPiecesUneditable, so
        // the state must not have changed in between.
        if (EditStateOf(data) != 2)
            --m_uneditableCount;
        // The last member takes the removed one's place.
        m_members[i] = m_members[m_members.Count() - 1];
        m_members.Erase(m_members.Count() - 1);
        ApplyHighlight(m_parts->PlacementIDToEntityID(partID), 0);
        return;
    }
}

bool BuildingPartSet::Get(int64_t index, uint32_t& partID, const char** error) const
{
    // Index 0 must fail here, since index - 1 would wrap to a huge position. A failed call leaves
    // partID unchanged.
    if (index < 1 || uint64_t(index) > m_members.Count())
    {
        if (error)
            *error = kIndexError;
        return false;
    }
    partID = m_members[uint64_t(index - 1)];
    return true;
}

void BuildingPartSet::Clear()
{
    // Clears the flags on the entities but keeps m_highlightMask, so pieces added afterwards are
    // highlighted again.
    for (uint32_t id : m_members)
        ApplyHighlight(m_parts->PlacementIDToEntityID(int32_t(id)), 0);
    m_members = fArray<uint32_t>();
    m_uneditableCount = 0;
}

bool BuildingPartSet::Equals(const BuildingPartSet& other) const
{
    if (m_members.Count() != other.m_members.Count())
        return false;
    // Order counts, and Remove changes it: [1, 2, 3] without 1 becomes [3, 2], which does not
    // equal [2, 3].
    for (uint64_t i = 0; i < m_members.Count(); ++i)
        if (m_members[i] != other.m_members[i])
            return false;
    return true;
}

bool BuildingPartSet::Contains(int32_t partID) const
{
    for (uint32_t id : m_members)
        if (id == uint32_t(partID))
            return true;
    return false;
}

void BuildingPartSet::SetAllPiecesUneditable(bool flag)
{
    const int32_t state = flag ? 1 : 2;
    // Counted afresh instead of adjusted, so calling this twice with the same flag gives the same
    // count.
    int32_t uneditable = 0;
    for (uint32_t id : m_members)
    {
        PlacementPartRef part = m_parts->GetPart(int32_t(id));
        if (!part)
            continue;
        // The state lives in the part data: committed (saved) and, while previewed, current.
        bool set = false;
        for (const PlacementPartDataRef& data : {part->GetCommittedData(), part->GetCurrentData()})
            if (data && data->IsA(ModularSceneryPartData::kTypeId))
            {
                static_cast<ModularSceneryPartData&>(*data).editState = state;
                set = true;
            }
        // Counts the member once even when both its committed and its current data were changed.
        if (set && state != 2)
            ++uneditable;
    }
    m_uneditableCount = uneditable;
}

bool BuildingPartSet::CalculateTopAndBottom(float& top, float& bottom) const
{
    // The limits start inverted, so without a grid prop b < t fails and the outputs stay
    // untouched. A prop at height 2 with size 4 gives top 4 and bottom 0.
    float t = -FLT_MAX, b = FLT_MAX;
    for (uint32_t id : m_members)
    {
        const PlacementPartDataRef data = DataOf(m_parts, int32_t(id));
        if (!data || !data->IsA(GridPropPartData::kTypeId))
            continue;
        const auto& g = static_cast<const GridPropPartData&>(*data);
        t = std::max(t, g.position[1] + g.boundingSize[1] / 2.0f);
        b = std::min(b, g.position[1] - g.boundingSize[1] / 2.0f);
    }
    if (!(b < t))
        return false;
    top = t;
    bottom = b;
    return true;
}

// Tries each grid prop's heading as the box's heading, projects all corner points onto it and
// keeps the one with the smallest ground area.
BuildingRegion BuildingPartSet::CalculateRegion() const
{
    fArray<fVector3> points;
    fArray<fQuaternion> candidates;
    for (uint32_t id : m_members)
    {
        const PlacementPartDataRef data = DataOf(m_parts, int32_t(id));
        if (!data || !data->IsA(GridPropPartData::kTypeId))
            continue;
        const auto& g = static_cast<const GridPropPartData&>(*data);
        const fVector3 h = M::Scale(g.boundingSize, 0.5f);
        // Four of the eight corners are enough for an upright piece: their x and z signs cover the
        // whole footprint, and their y signs reach both top and bottom.
        const float signs[4][3] = {{1, 1, 1}, {-1, -1, -1}, {-1, -1, 1}, {1, -1, -1}};
        for (const auto& s : signs)
            points.PushBack(M::Add(g.position, M::Rotate(g.rotation, M::V3(s[0] * h[0], s[1] * h[1], s[2] * h[2]))));
        candidates.PushBack(g.rotation);
    }
    BuildingRegion out;
    if (points.Count() == 0)
        return out;

    fVector3 bestK = M::V3(0, 0, 1), bestL = M::V3(-1, 0, 0);
    float best[4] = {0, 0, 0, 0};
    float bestArea = 0.0f;
    bool haveBest = false;
    for (const fQuaternion& q : candidates)
    {
        const fVector3 X = M::Rotate(q, M::V3(1, 0, 0)), Y = M::Rotate(q, M::V3(0, 1, 0)), Z = M::Rotate(q, M::V3(0, 0, 1));
        const float ax = std::fabs(X[1]), ay = std::fabs(Y[1]), az = std::fabs(Z[1]);
        // Takes the axis closest to horizontal, since its ground direction is the best defined. An
        // upright piece has X and Z both level, and the tie goes to X.
        const fVector3 chosen = az < ay ? (az < ax ? Z : X) : (ax < ay ? X : Y);
        const float len = std::sqrt(chosen[0] * chosen[0] + chosen[2] * chosen[2]);
        fVector3 K = M::V3(chosen[0] / len, 0.0f, chosen[2] / len);
        // The division above comes before this test; a zero length or a non-finite result falls
        // back to +z, so that no NaN enters the limits.
        if (!(len > 0.0f) || !std::isfinite(K[0]) || !std::isfinite(K[2]))
            K = M::V3(0, 0, 1);
        // K turned by a quarter in the ground plane, so k and l are distances along two
        // perpendicular unit axes.
        const fVector3 L = M::V3(-K[2], 0.0f, K[0]);
        float minK = FLT_MAX, maxK = -FLT_MAX, minL = FLT_MAX, maxL = -FLT_MAX;
        for (const fVector3& p : points)
        {
            const float k = p[0] * K[0] + p[2] * K[2];
            const float l = p[0] * L[0] + p[2] * L[2];
            minK = std::min(minK, k);
            maxK = std::max(maxK, k);
            minL = std::min(minL, l);
            maxL = std::max(maxL, l);
        }
        const float area = (maxK - minK) * (maxL - minL);
        // The first candidate is always taken, and later ones must be strictly smaller: areas 12,
        // 10, 10 keep the second.
        if (!haveBest || area < bestArea)
        {
            haveBest = true;
            bestArea = area;
            bestK = K;
            bestL = L;
            best[0] = minK;
            best[1] = maxK;
            best[2] = minL;
            best[3] = maxL;
        }
    }
    // Each candidate box stands upright, so the height range does not depend on the chosen
    // heading.
    float minY = FLT_MAX, maxY = -FLT_MAX;
    for (const fVector3& p : points)
    {
        minY = std::min(minY, p[1]);
        maxY = std::max(maxY, p[1]);
    }
    out.size[0] = best[1] - best[0];
    out.size[1] = best[3] - best[2];
    const float kMid = (best[0] + best[1]) / 2.0f, lMid = (best[2] + best[3]) / 2.0f;
    // Turns the middle of the k and l ranges back into world x and z. With K = (1, 0, 0) and L =
    // (0, 0, 1), middles 3 and 5 give x = 3 and z = 5.
    out.transform.position = M::V3(kMid * bestK[0] + lMid * bestL[0], (minY + maxY) / 2.0f, kMid * bestK[2] + lMid * bestL[2]);
    // Rounding can push the component just past 1, where acos returns NaN, hence the clamp.
    const float u = bestK[0], v = std::max(-1.0f, std::min(1.0f, bestK[2]));
    // acos covers only 0 to pi, so the sign of x picks the half turn: K = (1, 0, 0) gives pi/2 and
    // K = (-1, 0, 0) gives 3 pi/2.
    const float theta = u > 0.0f ? std::acos(v) : 2.0f * float(M_PI) - std::acos(v);
    // The added quarter turn puts the box's local x axis on the K line and its local z on the L
    // line, matching size[0] and size[1].
    const float yaw = theta + float(M_PI) / 2.0f;
    out.transform.orientation = fQuaternion(0.0f, std::sin(yaw / 2.0f), 0.0f, std::cos(yaw / 2.0f));
    return out;
}

void BuildingPartSet::SetHighlight(const uint32_t* channels, uint32_t count)
{
    uint32_t mask = 0;
    // The modulo keeps the shift below 32, so channel 33 sets bit 1. A count of 0 gives mask 0 and
    // clears the highlight.
    for (uint32_t i = 0; i < count; ++i)
        mask |= 1u << (channels[i] % 32u);
    for (uint32_t id : m_members)
        ApplyHighlight(m_parts->PlacementIDToEntityID(int32_t(id)), mask);
    // Stored for AddVisiting, which applies it to pieces that join later.
    m_highlightMask = mask;
}

uint32_t BuildingPartSet::DebugDraw() const
{
    uint32_t read = 0;
    fTransformQ t;
    for (uint32_t id : m_members)
    {
        const EntityID e = m_parts->PlacementIDToEntityID(int32_t(id));
        if (e && m_transforms && m_transforms->GetWorldTransform(e, t))
            ++read;
    }
    return read;
}
} // namespace Game::SceneryLib::Editor
