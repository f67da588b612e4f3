// Track selections: runs of joined sections and their rebuilt copies.
#include "Src/Game/Track/TrackSelection.h"

#include "Src/Game/Track/RailCurve.h"

namespace Game::TrackLib
{
namespace
{
// Walks runs of joined sections and rebuilds them with changed join points or flags. The walk
// rests on the joined end records: a section is entered through one end and left through the
// other, whose record names the next section and its entry end, or is null where the track stops.
// Create repeats that step, and SubSelection uses it to shift or resize a run. CreateModified
// collects the modified entry points first and then makes new sections from them, calling back
// into a TrackSelectionModifier; the node and smooth modifiers leave a point alone unless it is
// joined.
const SectionEnd* SelectionJoinedEnd(const TrackSectionBase& section, int64_t end)
{
    const SectionEnd* own = section.End(int32_t(end));
    return own && own->joined ? static_cast<const SectionEnd*>(own->joined) : nullptr;
}
} // namespace

// Leaves next untouched when it returns false. If a section entered at end 0 has its end 1 joined
// to end 1 of another, next becomes that other section with join 1, so the run passes through it
// from end 1 to end 0.
bool TrackSelection::Next(const TrackSectionBase& section, int64_t join, Item& next)
{
    const SectionEnd* other = SelectionJoinedEnd(section, TrackSectionBase::OtherEnd(int32_t(join)));
    if (!other)
        return false;
    next.section = TrackSectionBaseRef(other->section);
    next.join = other->index;
    return true;
}

bool TrackSelection::IsStartConnected() const
{
    return !m_items.empty() && SelectionJoinedEnd(*m_items[0].section, m_items[0].join) != nullptr;
}

// Returns an empty selection for a null section or a count of 0 or less, and a shorter one where
// the track stops early. Nothing detects a closed circuit: three sections in a ring with a count
// of 5 give A, B, C, A, B.
TrackSelectionRef TrackSelection::Create(TrackHolderImpl* holder, TrackSectionBase* section, int64_t joinIndex, int64_t count)
{
    TrackSelectionRef selection(new TrackSelection(holder));
    if (!section || count <= 0)
        return selection;
    selection->m_items.reserve(size_t(count));
    Item item{TrackSectionBaseRef(section), joinIndex};
    while (int64_t(selection->m_items.size()) < count)
    {
        selection->m_items.push_back(item);
        Item next;
        if (!Next(*item.section, item.join, next))
            break;
        item = next;
    }
    return selection;
}

// A positive index moves the start back along the track, a negative one moves it forward, and
// countChange is added to the length. With 4 items, index 2 and countChange 1 ask for 5 items
// starting two sections earlier. The result is empty if the new start can't be reached.
TrackSelectionRef TrackSelection::SubSelection(const TrackSelection& selection, int64_t index, int64_t countChange)
{
    TrackHolderImpl* holder = selection.m_holder.Get();
    const int64_t n = int64_t(selection.m_items.size());
    const int64_t newCount = n + countChange;
    if (n == 0 || newCount <= 0)
        return TrackSelectionRef(new TrackSelection(holder));
    const Item& first = selection.m_items[0];
    if (index > 0)
    {
        // Walk backwards: enter the first section through its other end.
        const TrackSelectionRef back =
            Create(holder, first.section.Get(), TrackSectionBase::OtherEnd(int32_t(first.join)), index + 1);
        if (int64_t(back->m_items.size()) > index)
        {
            const Item& at = back->m_items[size_t(index)];
            // The backward walk entered this section by the end a forward run leaves through, so
            // the end is flipped again.
            return Create(holder, at.section.Get(), TrackSectionBase::OtherEnd(int32_t(at.join)), newCount);
        }
        return TrackSelectionRef(new TrackSelection(holder));
    }
    const int64_t k = -index;
    if (k < n)
    {
        // A range inside the run is copied without consulting the joins: 5 items, index -1 and
        // countChange -2 copy items 1 to 3. A range that runs past the end is walked again from
        // item k.
        if (k + newCount <= n)
        {
            TrackSelectionRef copy(new TrackSelection(holder));
            copy->m_items.assign(selection.m_items.begin() + k, selection.m_items.begin() + k + newCount);
            return copy;
        }
        const Item& at = selection.m_items[size_t(k)];
        return Create(holder, at.section.Get(), at.join, newCount);
    }
    const TrackSelectionRef ahead = Create(holder, first.section.Get(), first.join, k + 1);
    if (int64_t(ahead->m_items.size()) > k)
    {
        const Item& at = ahead->m_items[size_t(k)];
        return Create(holder, at.section.Get(), at.join, newCount);
    }
    return TrackSelectionRef(new TrackSelection(holder));
}

// Leaves the source sections as they are and returns new ones in the same order with the same
// entry ends. All points are modified before a section is built, because each section also needs
// the point of the item that follows it.
TrackSelectionRef TrackSelection::CreateModified(const TrackSelection& selection, TrackSelectionModifier& modifier)
{
    const size_t n = selection.m_items.size();
    std::vector<JoinPointData> p(n);
    for (size_t i = 0; i < n; ++i)
    {
        const Item& item = selection.m_items[i];
        p[i] = item.section->GetJoinPoint(int32_t(item.join), false);
        // The first item's entry point is kept, so the start of the run stays where it was.
        if (i > 0)
            modifier.ModifyJoinPoint(p[i], *item.section, item.join);
    }
    TrackSelectionRef result(new TrackSelection(selection.m_holder.Get()));
    result->m_items.reserve(n);
    for (size_t i = 0; i < n; ++i)
    {
        const Item& item = selection.m_items[i];
        const TrackSectionBase& s = *item.section;
        JoinPointData q[2];
        for (int32_t k = 0; k < 2; ++k)
        {
            if (k == item.join)
            {
                q[k] = p[i];
                continue;
            }
            q[k] = s.GetJoinPoint(k, false);
            // Where this end meets the entry of an item in the run, it takes that item's modified
            // point reversed, which keeps the two copies meeting. Other ends keep their present
            // point.
            if (const SectionEnd* other = SelectionJoinedEnd(s, k))
                for (size_t m = 0; m < n; ++m)
                    if (selection.m_items[m].section.Get() == other->section && selection.m_items[m].join == other->index)
                    {
                        q[k] = JoinPointData::Reversed(p[m]);
                        break;
                    }
        }
        uint32_t flags = s.GetTrackBehaviourFlags();
        modifier.ModifyFlags(flags, s);
        result->m_items.push_back(Item{s.CreateWithJoinPoints(q, flags), item.join});
    }
    return result;
}

void NodeModifier::ModifyJoinPoint(JoinPointData& point, const TrackSectionBase& section, int64_t joinIndex)
{
    const SectionEnd* other = SelectionJoinedEnd(section, joinIndex);
    if (!other || !section.CanModifyJoinPoint() || !other->section->CanModifyJoinPoint())
        return;
    // The bank has to change before the rotation is taken, or the offset would follow the old
    // frame. An offset of (0, 2, 0) moves the point 2 along the banked U row.
    point.bank += m_bankChange;
    const fRotation r = JoinPointData::GetRotation(point);
    const fVector3 d(m_offset.X() * r.R.m + m_offset.Y() * r.U.m + m_offset.Z() * r.F.m);
    point.pos[0] += d.X();
    point.pos[1] += d.Y();
    point.pos[2] += d.Z();
}

void SmoothModifier::ModifyJoinPoint(JoinPointData& point, const TrackSectionBase& section, int64_t joinIndex)
{
    const SectionEnd* other = SelectionJoinedEnd(section, joinIndex);
    if (!other || !section.CanSmooth() || !other->section->CanSmooth())
        return;
    // The curve skips the join: it starts at this section's far end facing in and finishes at the
    // neighbour's far end facing out. Both ends are read from the sections and not from points
    // already modified, so the order of calls doesn't affect the result.
    const JoinPointData from = section.GetJoinPoint(TrackSectionBase::OtherEnd(int32_t(joinIndex)), true);
    const JoinPointData to = other->section->GetJoinPoint(TrackSectionBase::OtherEnd(int32_t(other->index)), false);
    JoinPointCurve curve(from, to);
    curve.Build();
    const fTransform t = curve.GetTransform(0.5f);
    fRotation r;
    r.R = t.R;
    r.U = t.U;
    r.F = t.F;
    fVector3 euler;
    fRotation::ToEulerAngles(r, euler);
    // Position and angles are replaced by those at the curve's middle; the twist is left as it
    // came in.
    point.pos[0] = t.P.X();
    point.pos[1] = t.P.Y();
    point.pos[2] = t.P.Z();
    point.heading = euler.X();
    point.slope = euler.Y();
    point.bank = euler.Z();
}
} // namespace Game::TrackLib
