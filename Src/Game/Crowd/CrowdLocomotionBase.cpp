// Group rows, the member pool and the guest map of the crowd locomotion.
#include "Src/Game/Crowd/CrowdLocomotionBase.h"

#include "Src/Game/Crowd/CrowdLocomotionSettings.h"
#include "Src/Game/Crowd/FastRandomState.h"

#include <cmath>

namespace Game::Crowd
{

// Keeps the data behind the crowd locomotion. Each group has a table row with its record, its
// first pool slot and its member count, and its members lie in consecutive pool slots. A separate
// map leads from a guest to its group, and the methods that create and remove members keep row,
// slots and map in agreement. Changing who belongs to a group means releasing all its slots and
// building the members again from the templates. Slerp2D and RandomDraw serve the per-frame
// animation pass as well.
void Slerp2D(const float from[2], const float to[2], float t, float out[2])
{
    if (t <= 0.000001f)
    {
        out[0] = from[0];
        out[1] = from[1];
        return;
    }
    if (t >= 0.999999f)
    {
        out[0] = to[0];
        out[1] = to[1];
        return;
    }
    const float c = from[0] * to[0] + from[1] * to[1];
    // Within about 5.7 degrees a straight blend brought back to length one is close enough and
    // avoids acos, which is imprecise near 1. Both inputs are taken to be unit vectors.
    if (c >= 0.995f)
    {
        const float x = from[0] + (to[0] - from[0]) * t;
        const float z = from[1] + (to[1] - from[1]) * t;
        const float len = std::sqrt(x * x + z * z);
        out[0] = len > 0.0f ? x / len : from[0];
        out[1] = len > 0.0f ? z / len : from[1];
        return;
    }
    // Rotate `from` towards `to` by t of the angle between them; the turn's sign comes from the
    // cross product, so opposite directions turn through from's perpendicular (z, -x).
    const float angle = std::acos(c < -1.0f ? -1.0f : c);
    // From (0, 1) to (1, 0) the cross product is -1, so the turn is negative: with t at 0.5 the
    // result is about (0.707, 0.707). Exactly opposite vectors give 0 and also take the negative
    // turn.
    const float cross = from[0] * to[1] - from[1] * to[0];
    const float a = (cross <= 0.0f ? -angle : angle) * t;
    const float ca = std::cos(a), sa = std::sin(a);
    out[0] = from[0] * ca - from[1] * sa;
    out[1] = from[0] * sa + from[1] * ca;
}

// Size and alignment of the five row columns. They must agree with the types used to read the
// columns: column 3 is the 32-bit first slot, column 4 the one-byte member count. The index has to
// be below 5.
void CrowdLocomotionBase::GroupLayout::StreamElement(uint16_t index, uint16_t* size, uint16_t* alignment) const
{
    static const uint16_t kSizes[5] = {8, 4, sizeof(CrowdGroupLocomotion), 4, 1};
    static const uint16_t kAlignments[5] = {8, 4, alignof(CrowdGroupLocomotion), 4, 1};
    *size = kSizes[index];
    *alignment = kAlignments[index];
}

CrowdLocomotionBase::CrowdLocomotionBase()
    : m_groups(m_groupLayout), m_members(m_memberLayout, 0, fSoAFreeListPool::Kind::Sorted)
{
    // The slots are made up front, before a group can ask for a run of them.
    m_members.Grow(kPoolCapacity, nullptr);
}

CrowdLocomotionBase::~CrowdLocomotionBase() = default;

// Each draw advances the one shared state, so calls must not overlap, and an added or dropped call
// shifts all later draws.
float CrowdLocomotionBase::RandomDraw()
{
    m_random = FastRandomState::Advance(m_random);
    return FastRandomState::ToUnit(m_random);
}

bool CrowdLocomotionBase::AddGroup(EntityID group, uint8_t specKind)
{
    const uint32_t row = m_groups.AddRow(group);
    if (row == ComponentDataTable::kNoRow)
        return false;
    ActivityCode(row) = 0;
    // No slot and a count of zero mark a group without members; CreateMembers fills both in.
    m_groups.ColumnAs<uint32_t>(3)[row] = kNoSlot;
    m_groups.ColumnAs<uint8_t>(4)[row] = 0;
    CrowdGroupLocomotion& g = GroupRecord(row);
    g = CrowdGroupLocomotion{};
    g.specKind = specKind;
    ReadGroundHeading(m_world, group, g.transformIndex, g.heading);
    // Keeps the heading the group started with. The per-frame pass turns only g.heading, and
    // GetPlacement hands out both.
    g.placementHeading[0] = g.heading[0];
    g.placementHeading[1] = g.heading[1];
    return true;
}

// Groups without a row are skipped, so an id listed twice does no harm.
void CrowdLocomotionBase::RemoveGroups(const EntityID* groups, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
    {
        const int32_t row = m_groups.FindRow(groups[i]);
        if (row < 0)
            continue;
        // Members go first, because the row is what tells which slots are theirs. The row is then
        // looked up again before it is removed.
        RemoveAllMembers(groups[i]);
        m_groups.RemoveRow(uint32_t(m_groups.FindRow(groups[i])));
    }
}

bool CrowdLocomotionBase::SetMembers(EntityID group, const EntityID* guests, uint32_t count, const CrowdPlacement&)
{
    return CreateMembers(group, guests, count);
}

// Replaces the group's members. An empty list just clears the group and succeeds. If no run of
// slots can be had, the call fails with the old members already gone.
bool CrowdLocomotionBase::CreateMembers(EntityID group, const EntityID* guests, uint32_t count)
{
    int32_t row = m_groups.FindRow(group);
    // The row keeps its count in one byte, and the template array below has room for 255.
    if (row < 0 || count > 255)
        return false;
    // A group given new members lets its old ones go first: their slots and map entries would
    // otherwise outlive the row's record of them.
    if (MemberCount(uint32_t(row)) != 0)
        RemoveAllMembers(group);
    if (count == 0)
        return true;
    // The slots must be consecutive, since a member is always reached as first slot plus k.
    const uint32_t first = m_members.AllocateRun(count);
    if (first == fSoAPool::kNone)
        return false;

    GuestGroupMember templates[255];
    for (uint32_t k = 0; k < count; ++k)
    {
        GuestGroupMember& t = templates[k];
        t = GuestGroupMember{};
        if (m_world)
            m_world->GuestAttributes(guests[k], t.gender, t.age);
        // Row 1, column 1 is the centre of the formation, kept when no template is applied.
        t.byteA = 1;
        t.byteB = 1;
    }
    // Without a settings resource there are no templates: every member keeps the centre slot.
    const CrowdGroupLocomotion& g = GroupRecord(uint32_t(row));
    if (m_settings && m_settings->Loaded())
        GuestGroupTemplates::ApplyMemberTemplate(*m_settings, g.specKind, uint16_t(count), templates);

    for (uint32_t k = 0; k < count; ++k)
    {
        CrowdGroupMember& m = Member(first + k);
        m = CrowdGroupMember{};
        const GuestGroupMember& t = templates[k];
        m.guest = guests[k];
        m.gender = t.gender;
        m.age = t.age;
        m.row = t.byteA;
        m.column = t.byteB;
        m.offset[0] = t.offset[0];
        // Only the two ground axes are kept. The per-frame pass works out the height itself.
        m.offset[1] = t.offset[2];
        m.playbackFactor = 0.9f + 0.2f * RandomDraw();
        fTransformQ world{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)};
        if (m_world)
        {
            m.visuals = m_world->GuestVisuals(m.guest);
            m.guestTransformIndex = m_world->TransformIndex(m.guest);
            // The world transform has to be read before the guest is put under the group below,
            // where its local orientation is reset. The heading taken from it is the way the guest
            // was really facing.
            m_world->WorldTransform(m.guest, world);
        }
        // Instances are looked up through the visuals, so a guest without visuals keeps the
        // defaults of a fresh record.
        if (m_animation && m.visuals)
        {
            m.animationInstance = m_animation->AnimationInstance(m.visuals);
            m.bakedInstance = m_animation->BakedAnimationInstance(m.visuals);
        }
        GroundForward(world.orientation, m.heading);
        if (m_world)
        {
            m_world->SetParentKeepingWorld(m.guest, group);
            m_world->SetLocalTransform(
                m.guest, fTransformQ{fQuaternion::Identity(), fVector3(t.offset[0], t.offset[1], t.offset[2])});
            // Must come after the record was reset above, which would wipe the items again.
            m_world->GuestCarriedItems(m.guest, m.carried);
        }
        m_guestGroups[m.guest] = group;
    }
    // The row learns of the run only now, when each of its slots holds a finished member.
    row = m_groups.FindRow(group);
    m_groups.ColumnAs<uint32_t>(3)[row] = first;
    m_groups.ColumnAs<uint8_t>(4)[row] = uint8_t(count);
    return true;
}

// Returns true for an unknown group too, as nothing is left to remove. Afterwards the row remains,
// ready for new members.
bool CrowdLocomotionBase::RemoveAllMembers(EntityID group)
{
    const int32_t row = m_groups.FindRow(group);
    if (row < 0)
        return true;
    const uint32_t first = FirstSlot(uint32_t(row));
    const uint32_t n = MemberCount(uint32_t(row));
    for (uint32_t k = 0; k < n && first != kNoSlot; ++k)
    {
        CrowdGroupMember& m = Member(first + k);
        // Sends the member off with a standing animation, while its record still has the instance.
        // It also uses up a random draw and raises the stand count.
        ChooseStand(m, 1.0f, 0.15f);
        if (m_world)
            m_world->ClearParentKeepingWorld(m.guest);
        // Must precede the write below, which overwrites the start of the record and could destroy
        // the guest id.
        m_guestGroups.Erase(m.guest);
        // The free list threads through the record's first word: a released slot enters it alone.
        *reinterpret_cast<uint32_t*>(&m) = fSoAPool::kNone;
        m_members.FreeSorted(first + k);
    }
    m_groups.ColumnAs<uint32_t>(3)[row] = kNoSlot;
    m_groups.ColumnAs<uint8_t>(4)[row] = 0;
    return true;
}

// Rebuilds the group without the guest instead of closing the gap, so those who stay get the
// formation for the smaller number. Taking the second of four out leaves the first, third and
// fourth in that order, placed by the template for three.
bool CrowdLocomotionBase::RemoveMember(EntityID group, EntityID guest)
{
    const int32_t row = m_groups.FindRow(group);
    if (row < 0)
        return false;
    const uint32_t n = MemberCount(uint32_t(row));
    // The remaining guests travel in a list of eight: a group outside 1..9 is not ours to shrink.
    if (n == 0 || n > kMaxGroupMembers)
        return false;
    if (n == 1)
        return RemoveAllMembers(group);
    const uint32_t first = FirstSlot(uint32_t(row));
    EntityID rest[kMaxGroupMembers - 1] = {};
    uint32_t kept = 0;
    bool found = false;
    for (uint32_t k = 0; k < n; ++k)
    {
        const EntityID g = Member(first + k).guest;
        // Only the first match is dropped. The bound in the next branch matters when nine members
        // hold no match: the ninth would not fit in the list.
        if (g == guest && !found)
            found = true;
        else if (kept < kMaxGroupMembers - 1)
            rest[kept++] = g;
    }
    // A guest of another group (or of none) leaves this one as it is.
    if (!found)
        return false;
    const CrowdPlacement placement = GetPlacement(group);
    const bool removed = RemoveAllMembers(group);
    // SetMembers comes first in the condition so that it runs even when the removal reports a
    // failure.
    return SetMembers(group, rest, kept, placement) && removed;
}

// Headings come from the record, but the position is read from the world. An unknown group yields
// a default placement, in which the unplaced mark has not been cleared.
CrowdPlacement CrowdLocomotionBase::GetPlacement(EntityID group) const
{
    CrowdPlacement p;
    const int32_t row = m_groups.FindRow(group);
    if (row < 0)
        return p;
    const CrowdGroupLocomotion& g = GroupRecord(uint32_t(row));
    p.placementHeading[0] = g.placementHeading[0];
    p.placementHeading[1] = g.placementHeading[1];
    p.heading[0] = g.heading[0];
    p.heading[1] = g.heading[1];
    fTransformQ world{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)};
    if (m_world)
        m_world->WorldTransform(group, world);
    for (int i = 0; i < 3; ++i)
        p.position[i] = world.position[i];
    p.position[3] = 0.0f;
    p.unplaced = 0;
    return p;
}

void CrowdLocomotionBase::CountMembersByKind(EntityID group, uint8_t out[8]) const
{
    for (int i = 0; i < 8; ++i)
        out[i] = 0;
    const int32_t row = m_groups.FindRow(group);
    if (row < 0)
        return;
    // Kinds 4 and 6 trade places: kind 4 is counted in entry 6 and kind 6 in entry 4.
    static const uint8_t kCounterOfKind[7] = {0, 1, 2, 3, 6, 5, 4};
    const uint32_t first = FirstSlot(uint32_t(row));
    const uint32_t n = MemberCount(uint32_t(row));
    // With activity code 2 the whole group is counted in entry 7 and the members' own kinds are
    // ignored.
    const bool all = ActivityCode(uint32_t(row)) == 2;
    for (uint32_t k = 0; k < n; ++k)
    {
        const int32_t kind = Member(first + k).needKind;
        if (all)
            ++out[7];
        else if (kind >= 0 && kind <= 6)
            ++out[kCounterOfKind[kind]];
    }
}

// Two counters per age, one for each gender: age 2 with gender 1 lands in entry 5. Members outside
// these ranges are left out, so the sum can be lower than the member count.
void CrowdLocomotionBase::CountMembersByGenderAndAge(EntityID group, uint8_t out[6]) const
{
    for (int i = 0; i < 6; ++i)
        out[i] = 0;
    const int32_t row = m_groups.FindRow(group);
    if (row < 0)
        return;
    const uint32_t first = FirstSlot(uint32_t(row));
    for (uint32_t k = 0; k < MemberCount(uint32_t(row)); ++k)
    {
        const CrowdGroupMember& m = Member(first + k);
        if (m.age < 3 && m.gender < 2)
            ++out[m.age * 2 + m.gender];
    }
}

// Being a set, it holds equal ids once, so it can be smaller than the group when members share
// visuals or have none.
std::set<EntityID> CrowdLocomotionBase::CollectMemberVisuals(EntityID group) const
{
    std::set<EntityID> out;
    const int32_t row = m_groups.FindRow(group);
    if (row >= 0)
        for (uint32_t k = 0; k < MemberCount(uint32_t(row)); ++k)
            out.insert(Member(FirstSlot(uint32_t(row)) + k).visuals);
    return out;
}

std::set<EntityID> CrowdLocomotionBase::CollectMemberGuests(EntityID group) const
{
    std::set<EntityID> out;
    const int32_t row = m_groups.FindRow(group);
    if (row >= 0)
        for (uint32_t k = 0; k < MemberCount(uint32_t(row)); ++k)
            out.insert(Member(FirstSlot(uint32_t(row)) + k).guest);
    return out;
}

// Answers from the guest map without searching the groups; 0 means the guest is in none.
EntityID CrowdLocomotionBase::GroupOfGuest(EntityID guest) const
{
    const EntityID* g = m_guestGroups.Find(guest);
    return g ? *g : 0;
}

// Changes are applied in the order given, so the last one for a slot wins. Guests outside the
// crowd and slots other than 0 and 1 are skipped.
void CrowdLocomotionBase::ApplyInventoryChanges(const CrowdInventoryChange* changes, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
    {
        const CrowdInventoryChange& c = changes[i];
        const EntityID* group = m_guestGroups.Find(c.guest);
        if (!group || c.slot > 1)
            continue;
        const int32_t row = m_groups.FindRow(*group);
        if (row < 0)
            continue;
        const uint32_t first = FirstSlot(uint32_t(row));
        // Only the record is written. The per-frame pass notices the new items by itself and picks
        // the walk to match.
        for (uint32_t k = 0; k < MemberCount(uint32_t(row)); ++k)
            if (Member(first + k).guest == c.guest)
                Member(first + k).carried[c.slot] = c.item;
    }
}
} // namespace Game::Crowd
