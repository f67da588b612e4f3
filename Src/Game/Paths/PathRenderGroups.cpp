// Render group computation: chains grown along connections from the changed parts, absorbing at
// most one unchanged group per direction, then cut into groups of even length.
#include "Src/Game/Paths/PathRenderGroups.h"

#include "Src/Game/Paths/PathSystem.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <unordered_set>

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

struct ChainWalk
{
    std::deque<PathPartRef> chain;
    std::unordered_set<const IPathPart*> members;
    bool loop = false;
    bool absorbed = false;

    void Add(const PathPartRef& p, bool atBack)
    {
        if (!members.insert(p.Get()).second)
            return;
        atBack ? chain.push_back(p) : chain.push_front(p);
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
    std::unordered_set<const IPathPart*> removedSet;
    for (const PathPartRef& r : removed)
    {
        removedSet.insert(r.Get());
        PathRenderGroup* g = GroupOf(r.Get());
        if (g && !Contains(toRemove, g))
            toRemove.push_back(PathRenderGroupRef(g));
    }
    std::vector<PathPartRef> candidates;
    std::unordered_set<const IPathPart*> seen;
    for (const PathPartRef& p : added)
        if (p && seen.insert(p.Get()).second)
            candidates.push_back(p);
    for (const PathRenderGroupRef& g : PathRenderGroupArray(toRemove))
        for (const PathPartRef& p : g->parts)
            if (!removedSet.count(p.Get()) && seen.insert(p.Get()).second)
                candidates.push_back(p);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const PathPartRef& a, const PathPartRef& b) { return CentreLess(*a, *b); });

    // Parts already given a new group: a later walk stops before them, so every part lands in
    // exactly one group.
    std::unordered_set<const IPathPart*> placed;
    auto grow = [&](ChainWalk& w, const PathPartRef& start, uint64_t startEnd, bool atBack) {
        PathPartRef current = start;
        uint64_t end = startEnd;
        for (;;)
        {
            PathPartRef next;
            uint64_t nextEnd = 0;
            if (!m_system.GetConnectedPart(current, end, next, nextEnd, list) || !next ||
                !CanChain(*current, *next))
                return;
            if (w.members.count(next.Get()))
            {
                w.loop = true;
                return;
            }
            if (placed.count(next.Get()))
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
            std::vector<PathPartRef> parts = g->parts;
            if (parts.back() == next && parts.front() != next)
                std::reverse(parts.begin(), parts.end());
            for (const PathPartRef& p : parts)
                w.Add(p, atBack);
            toRemove.push_back(PathRenderGroupRef(g));
            const PathPartRef far = parts.back();
            if (far->NumEnds() < 2)
                return;
            // Leave the far part through the end that leads neither into its group nor back
            // into the chain.
            PathPartRef n0;
            uint64_t e0 = 0;
            end = 0;
            if (m_system.GetConnectedPart(far, 0, n0, e0, list) && n0 &&
                (InGroup(*g, n0.Get()) || (w.members.count(n0.Get()) && parts.size() == 1)))
                end = 1;
            current = far;
        }
    };

    for (const PathPartRef& c : candidates)
    {
        if (placed.count(c.Get()))
            continue;
        const uint64_t ends = c->NumEnds();
        if ((ends == 1 || ends == 2) && c->PartType() == PathPartType_SplineSegment)
        {
            ChainWalk w;
            w.Add(c, true);
            grow(w, c, 0, true);
            if (!w.loop && ends > 1)
                grow(w, c, 1, false);
            for (const PathPartRef& p : w.chain)
                placed.insert(p.Get());

            // Cut into n groups of even length, walked from the end with the smaller centre.
            float total = 0.0f;
            for (const PathPartRef& p : w.chain)
                total += ChainLength(*p);
            const uint64_t least = w.loop ? 2 : 1;
            uint64_t n = least;
            if (std::isfinite(total) && total > 0.0f)
                n = std::max<uint64_t>(uint64_t(std::ceil(double(total) / kPathRenderGroupLength)), least);
            const float target = total / float(n);
            std::vector<PathPartRef> order(w.chain.begin(), w.chain.end());
            if (!CentreLess(*order.front(), *order.back()))
                std::reverse(order.begin(), order.end());
            const uint64_t firstBuilt = toBuild.size();
            PathRenderGroupRef group(new PathRenderGroup);
            float accumulated = 0.0f;
            for (const PathPartRef& p : order)
            {
                group->parts.push_back(p);
                accumulated += ChainLength(*p);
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
            placed.insert(c.Get());
            toBuild.push_back(single);
        }
    }
}

void PathRenderGroups::Commit(const PathRenderGroupArray& built, const PathRenderGroupArray& removed)
{
    for (const PathRenderGroupRef& g : removed)
        for (const PathPartRef& p : g->parts)
        {
            auto it = m_partGroups.find(p.Get());
            if (it != m_partGroups.end() && it->second.Get() == g.Get())
                m_partGroups.erase(it);
        }
    for (const PathRenderGroupRef& g : built)
        for (const PathPartRef& p : g->parts)
            m_partGroups[p.Get()] = g;
}
} // namespace Game::PathsLib
