// Render group computation: chains grown along connections from the changed parts, absorbing at
// most one unchanged group per direction, then cut into groups of even length.
#include "Src/Game/Paths/PathRenderGroups.h"

#include "Src/Game/Paths/PathSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Game::PathsLib
{
namespace
{
bool CentreLess(const IPathPart& a, const IPathPart& b)
{
    const fVector3& p = *a.Centre();
    const fVector3& q = *b.Centre();
    if (p.X() != q.X())
        return p.X() < q.X();
    if (p.Y() != q.Y())
        return p.Y() < q.Y();
    return p.Z() < q.Z();
}

bool Contains(const PathRenderGroupArray& groups, const PathRenderGroup* g)
{
    for (const PathRenderGroupRef& r : groups)
        if (r.Get() == g)
            return true;
    return false;
}

bool InGroup(const PathRenderGroup& g, const IPathPart* p)
{
    for (const PathPartRef& q : g.parts)
        if (q.Get() == p)
            return true;
    return false;
}

// A set of part addresses in one open-addressed table: the group computation marks a few dozen
// parts per commit, and node-based sets spent most of its time allocating.
class RenderGroupPartMarks
{
public:
    explicit RenderGroupPartMarks(size_t expected = 16)
    {
        size_t n = 32;
        while (n < expected * 2)
            n *= 2;
        m_slots.assign(n, nullptr);
    }
    // True when the part was not marked before.
    bool Insert(const IPathPart* p)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            Grow();
        const size_t slot = Slot(p);
        if (m_slots[slot])
            return false;
        m_slots[slot] = p;
        ++m_count;
        return true;
    }
    bool Contains(const IPathPart* p) const { return m_slots[Slot(p)] != nullptr; }

private:
    // The slot holding the part, or the empty slot where it would go.
    size_t Slot(const IPathPart* p) const
    {
        const size_t mask = m_slots.size() - 1;
        size_t i = size_t((uint64_t(uintptr_t(p)) >> 4) * 0x9E3779B97F4A7C15ull >> 32) & mask;
        while (m_slots[i] && m_slots[i] != p)
            i = (i + 1) & mask;
        return i;
    }
    void Grow()
    {
        std::vector<const IPathPart*> old(m_slots.size() * 2, nullptr);
        old.swap(m_slots);
        for (const IPathPart* p : old)
            if (p)
                m_slots[Slot(p)] = p;
    }

    std::vector<const IPathPart*> m_slots;
    size_t m_count = 0;
};

// A chain grown both ways: the walk toward end 1 prepends, kept reversed in `front`.
struct ChainWalk
{
    std::vector<PathPartRef> front;
    std::vector<PathPartRef> back;
    RenderGroupPartMarks members;
    bool loop = false;
    bool absorbed = false;

    void Add(const PathPartRef& p, bool atBack)
    {
        if (!members.Insert(p.Get()))
            return;
        (atBack ? back : front).push_back(p);
    }
    size_t Size() const { return front.size() + back.size(); }
    // The chain in connection order; the walk is left empty.
    std::vector<PathPartRef> TakeOrdered()
    {
        std::vector<PathPartRef> out;
        out.reserve(Size());
        out.insert(out.end(), std::make_move_iterator(front.rbegin()), std::make_move_iterator(front.rend()));
        out.insert(out.end(), std::make_move_iterator(back.begin()), std::make_move_iterator(back.end()));
        front.clear();
        back.clear();
        return out;
    }
};
} // namespace

bool PathRenderGroups::CanChain(const IPathPart& part, const IPathPart& next)
{
    if (next.NumEnds() > 2 || next.PartType() != PathPartType_SplineSegment)
        return false;
    const PathType* a = part.GetPathType();
    const PathType* b = next.GetPathType();
    if (!a || !b || a->bQueue != b->bQueue || !(a->sMaterialName == b->sMaterialName))
        return false;
    if (part.IsGrounded() != next.IsGrounded())
        return false;
    return part.IsGrounded() ? a->sGroundExtrusionName == b->sGroundExtrusionName
                             : a->sElevatedExtrusionName == b->sElevatedExtrusionName;
}

float PathRenderGroups::ChainLength(const IPathPart& part)
{
    if (part.NumEnds() == 2)
    {
        const fVector3 d(part.EndPos(1)->m - part.EndPos(0)->m);
        return std::sqrt(fLane::LengthSq3(d.m));
    }
    return part.CentreWidth()->X();
}

PathRenderGroup* PathRenderGroups::GroupOf(const IPathPart* part) const
{
    auto it = m_partGroups.find(part);
    return it == m_partGroups.end() ? nullptr : it->second.Get();
}

void PathRenderGroups::ComputeRenderGroups(const std::vector<PathPartRef>& added,
                                           const std::vector<PathPartRef>& removed, PathRenderGroupArray& toBuild,
                                           PathRenderGroupArray& toRemove, const PathChangeList* list) const
{
    RenderGroupPartMarks removedSet(removed.size());
    for (const PathPartRef& r : removed)
    {
        removedSet.Insert(r.Get());
        PathRenderGroup* g = GroupOf(r.Get());
        if (g && !Contains(toRemove, g))
            toRemove.push_back(PathRenderGroupRef(g));
    }
    std::vector<PathPartRef> candidates;
    RenderGroupPartMarks seen(added.size());
    for (const PathPartRef& p : added)
        if (p && seen.Insert(p.Get()))
            candidates.push_back(p);
    for (const PathRenderGroupRef& g : PathRenderGroupArray(toRemove))
        for (const PathPartRef& p : g->parts)
            if (!removedSet.Contains(p.Get()) && seen.Insert(p.Get()))
                candidates.push_back(p);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const PathPartRef& a, const PathPartRef& b) { return CentreLess(*a, *b); });

    // Parts already given a new group: a later walk stops before them, so every part lands in
    // exactly one group.
    RenderGroupPartMarks placed(candidates.size() + 64);
    auto grow = [&](ChainWalk& w, const PathPartRef& start, uint64_t startEnd, bool atBack) {
        // Each direction's walk may absorb one group of its own.
        w.absorbed = false;
        PathPartRef current = start;
        uint64_t end = startEnd;
        for (;;)
        {
            PathPartRef next;
            uint64_t nextEnd = 0;
            if (!m_system.GetConnectedPart(current, end, next, nextEnd, list) || !next ||
                !CanChain(*current, *next))
                return;
            if (w.members.Contains(next.Get()))
            {
                w.loop = true;
                return;
            }
            if (placed.Contains(next.Get()))
                return;
            PathRenderGroup* g = GroupOf(next.Get());
            if (!g || Contains(toRemove, g))
            {
                w.Add(next, atBack);
                if (next->NumEnds() != 2)
                    return;
                current = next;
                end = 1 - nextEnd;
                continue;
            }
            if (w.absorbed)
                return;
            w.absorbed = true;
            const std::vector<PathPartRef>& parts = g->parts;
            const bool reversed = parts.back() == next && parts.front() != next;
            if (reversed)
                for (auto it = parts.rbegin(); it != parts.rend(); ++it)
                    w.Add(*it, atBack);
            else
                for (const PathPartRef& p : parts)
                    w.Add(p, atBack);
            toRemove.push_back(PathRenderGroupRef(g));
            const PathPartRef far = reversed ? parts.front() : parts.back();
            if (far->NumEnds() < 2)
                return;
            // Leave the far part through the end that leads neither into its group nor back
            // into the chain.
            PathPartRef n0;
            uint64_t e0 = 0;
            end = 0;
            if (m_system.GetConnectedPart(far, 0, n0, e0, list) && n0 &&
                (InGroup(*g, n0.Get()) || (w.members.Contains(n0.Get()) && parts.size() == 1)))
                end = 1;
            current = far;
        }
    };

    for (const PathPartRef& c : candidates)
    {
        if (placed.Contains(c.Get()))
            continue;
        const uint64_t ends = c->NumEnds();
        if ((ends == 1 || ends == 2) && c->PartType() == PathPartType_SplineSegment)
        {
            ChainWalk w;
            w.Add(c, true);
            grow(w, c, 0, true);
            if (!w.loop && ends > 1)
                grow(w, c, 1, false);
            std::vector<PathPartRef> order = w.TakeOrdered();
            for (const PathPartRef& p : order)
                placed.Insert(p.Get());

            // Cut into n groups of even length, walked from the end with the smaller centre.
            float total = 0.0f;
            for (const PathPartRef& p : order)
                total += ChainLength(*p);
            const uint64_t least = w.loop ? 2 : 1;
            uint64_t n = least;
            if (std::isfinite(total) && total > 0.0f)
                n = std::max<uint64_t>(uint64_t(std::ceil(double(total) / kPathRenderGroupLength)), least);
            const float target = total / float(n);
            if (!CentreLess(*order.front(), *order.back()))
                std::reverse(order.begin(), order.end());
            const uint64_t firstBuilt = toBuild.size();
            PathRenderGroupRef group(new PathRenderGroup);
            float accumulated = 0.0f;
            for (PathPartRef& p : order)
            {
                accumulated += ChainLength(*p);
                group->parts.push_back(std::move(p));
                if (accumulated >= target)
                {
                    accumulated -= target;
                    toBuild.push_back(group);
                    group = PathRenderGroupRef(new PathRenderGroup);
                }
            }
            if (!group->parts.empty())
                toBuild.push_back(group);
            // A loop left whole in one group (its early parts shorter than the target) would have
            // no group boundary for the outline walks to end at: its last part stands alone.
            if (w.loop && toBuild.size() == firstBuilt + 1 && order.size() >= 2)
            {
                PathRenderGroup& whole = *toBuild.back();
                PathRenderGroupRef last(new PathRenderGroup);
                last->parts.push_back(whole.parts.back());
                whole.parts.pop_back();
                toBuild.push_back(last);
            }
        }
        else
        {
            PathRenderGroupRef single(new PathRenderGroup);
            single->parts.push_back(c);
            placed.Insert(c.Get());
            toBuild.push_back(single);
        }
    }
}

void PathRenderGroups::Commit(const PathRenderGroupArray& built, const PathRenderGroupArray& removed)
{
    // Built groups are new objects, never among the removed: entering them first lets a regrouped
    // part keep its map entry, and the removal then only drops the parts still naming an old group.
    for (const PathRenderGroupRef& g : built)
        for (const PathPartRef& p : g->parts)
            m_partGroups[p.Get()] = g;
    for (const PathRenderGroupRef& g : removed)
        for (const PathPartRef& p : g->parts)
        {
            auto it = m_partGroups.find(p.Get());
            if (it != m_partGroups.end() && it->second.Get() == g.Get())
                m_partGroups.erase(it);
        }
}
} // namespace Game::PathsLib
