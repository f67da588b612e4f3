// The masked convex walk of CullOctree, a template so that a caller's visit is inlined. Bit i of
// a mask is set while plane i may still reject or cross the boxes below; a box lying wholly inside
// plane i (its farthest corner not outside) drops the bit for everything it holds. Rejection on
// the nearest corner is monotone in the box, so a node a plane rejects holds no item it would keep.
#pragma once

#include "render/cull/CullOctree.h"
#include "render/cull/frCullVolume.h"

#include <bit>

namespace CullOctreeDetail
{
// Every child is looked at: loading them all starts before the first test waits for one.
inline void PrefetchChildren(const CullOctree::Node* n)
{
    for (uint32_t m = n->childMask; m; m &= m - 1)
        __builtin_prefetch(n->children[std::countr_zero(m)]);
}
inline void PrefetchChildItems(const CullOctree::Node* n)
{
    for (uint32_t m = n->childMask; m; m &= m - 1)
        __builtin_prefetch(n->children[std::countr_zero(m)]->items);
}

// Every item of the subtree, untested.
template <typename Visit>
void VisitAll(const CullOctree::Node* n, Visit& visit)
{
    PrefetchChildren(n);
    for (CullOctree::Item* it = n->items; it; it = it->next)
        visit(*it);
    PrefetchChildItems(n);
    for (uint32_t m = n->childMask; m; m &= m - 1)
    {
        const CullOctree::Node* child = n->children[std::countr_zero(m)];
        // A leaf's items need no call of their own.
        if (child->childMask == 0)
            for (CullOctree::Item* it = child->items; it; it = it->next)
                visit(*it);
        else
            VisitAll(child, visit);
    }
}

template <typename Visit>
struct MaskedWalk
{
    const frCullVolume& v;
    Visit& visit;

    // False when a plane rejects the box; otherwise the planes it lies wholly inside leave mask.
    bool Narrow(const float lo[3], const float hi[3], uint64_t& mask) const
    {
        for (uint64_t m = mask; m; m &= m - 1)
        {
            const uint32_t i = uint32_t(std::countr_zero(m));
            const fVector4& n = v.planes[i];
            const float nx = n.f[0] > 0.0f ? lo[0] : hi[0];
            const float ny = n.f[1] > 0.0f ? lo[1] : hi[1];
            const float nz = n.f[2] > 0.0f ? lo[2] : hi[2];
            if (!(n.f[0] * nx + n.f[1] * ny + n.f[2] * nz - n.f[3] <= 0.0f))
                return false;
            const float fx = n.f[0] > 0.0f ? hi[0] : lo[0];
            const float fy = n.f[1] > 0.0f ? hi[1] : lo[1];
            const float fz = n.f[2] > 0.0f ? hi[2] : lo[2];
            if (n.f[0] * fx + n.f[1] * fy + n.f[2] * fz - n.f[3] <= 0.0f)
                mask &= ~(uint64_t(1) << i);
        }
        return true;
    }

    // TestBox's answer (not -1) for a box under the planes of mask.
    bool ItemMeets(const CullOctree::Item& it, uint64_t mask) const
    {
        if (!Narrow(it.minimum, it.maximum, mask))
            return false;
        if (mask == 0 || v.pointCount == 0)
            return true;
        for (int a = 0; a < 3; ++a)
            if (v.boxMaximum.f[a] <= it.minimum[a] || it.maximum[a] <= v.boxMinimum.f[a])
                return false;
        return true;
    }

    static void Prefetch(const CullOctree::Node* n) { PrefetchChildren(n); }
    static void PrefetchItems(const CullOctree::Node* n) { PrefetchChildItems(n); }

    void All(const CullOctree::Node* n) const { VisitAll(n, visit); }

    // Every item, each tested whole (a volume with more planes than a mask holds).
    void Tested(const CullOctree::Node* n) const
    {
        for (CullOctree::Item* it = n->items; it; it = it->next)
            if (v.TestBox(it->minimum, it->maximum) != -1)
                visit(*it);
        for (uint32_t m = n->childMask; m; m &= m - 1)
            Tested(n->children[std::countr_zero(m)]);
    }

    void Walk(const CullOctree::Node* n, uint64_t mask) const
    {
        Prefetch(n);
        for (CullOctree::Item* it = n->items; it; it = it->next)
            if (ItemMeets(*it, mask))
                visit(*it);
        PrefetchItems(n);
        for (uint32_t cm = n->childMask; cm; cm &= cm - 1)
        {
            const CullOctree::Node* child = n->children[std::countr_zero(cm)];
            CullOctree::Item* lone = child->items;
            // A leaf's lone item is tested without its node: the node's test decides nothing more.
            if (lone && !lone->next && child->childMask == 0)
            {
                if (ItemMeets(*lone, mask))
                    visit(*lone);
                continue;
            }
            const float r = 2.0f * child->halfEdge;
            const float lo[3] = {child->centre[0] - r, child->centre[1] - r, child->centre[2] - r};
            const float hi[3] = {child->centre[0] + r, child->centre[1] + r, child->centre[2] + r};
            uint64_t m = mask;
            if (!Narrow(lo, hi, m))
                continue;
            if (m == 0)
                All(child);
            else
                Walk(child, m);
        }
    }
};

// The masked walk of several volumes at once. The planes of every volume share one mask; live
// holds the volumes no plane has rejected on the way down. A rejecting plane takes its volume's
// planes out of the mask, and a volume left with no plane holds the box whole.
template <typename Visit>
struct UnionWalk
{
    const frCullVolume* const* volumes;
    Visit& visit;
    fVector4 planes[64];
    uint8_t owner[64];
    uint64_t planesOf[CullOctree::kUnionVolumes];

    // True when a volume of live holds the box whole (the rest of mask and live then undecided).
    bool Narrow(const float lo[3], const float hi[3], uint64_t& mask, uint32_t& live) const
    {
        for (uint64_t m = mask; m; m &= m - 1)
        {
            const uint32_t i = uint32_t(std::countr_zero(m));
            const uint64_t bit = uint64_t(1) << i;
            if (!(mask & bit))
                continue;
            const fVector4& n = planes[i];
            const float nx = n.f[0] > 0.0f ? lo[0] : hi[0];
            const float ny = n.f[1] > 0.0f ? lo[1] : hi[1];
            const float nz = n.f[2] > 0.0f ? lo[2] : hi[2];
            if (!(n.f[0] * nx + n.f[1] * ny + n.f[2] * nz - n.f[3] <= 0.0f))
            {
                mask &= ~planesOf[owner[i]];
                live &= ~(1u << owner[i]);
                if (!live)
                    return false;
                continue;
            }
            const float fx = n.f[0] > 0.0f ? hi[0] : lo[0];
            const float fy = n.f[1] > 0.0f ? hi[1] : lo[1];
            const float fz = n.f[2] > 0.0f ? hi[2] : lo[2];
            if (n.f[0] * fx + n.f[1] * fy + n.f[2] * fz - n.f[3] <= 0.0f)
            {
                mask &= ~bit;
                if (!(mask & planesOf[owner[i]]))
                    return true;
            }
        }
        return false;
    }

    // TestBox's answer (not -1) of some volume of live.
    bool ItemMeets(const CullOctree::Item& it, uint64_t mask, uint32_t live) const
    {
        if (Narrow(it.minimum, it.maximum, mask, live))
            return true;
        for (; live; live &= live - 1)
        {
            const frCullVolume& v = *volumes[std::countr_zero(live)];
            if (v.pointCount == 0)
                return true;
            if (v.boxMaximum.f[0] > it.minimum[0] && it.maximum[0] > v.boxMinimum.f[0] &&
                v.boxMaximum.f[1] > it.minimum[1] && it.maximum[1] > v.boxMinimum.f[1] &&
                v.boxMaximum.f[2] > it.minimum[2] && it.maximum[2] > v.boxMinimum.f[2])
                return true;
        }
        return false;
    }

    void Walk(const CullOctree::Node* n, uint64_t mask, uint32_t live) const
    {
        PrefetchChildren(n);
        for (CullOctree::Item* it = n->items; it; it = it->next)
            if (ItemMeets(*it, mask, live))
                visit(*it);
        PrefetchChildItems(n);
        for (uint32_t cm = n->childMask; cm; cm &= cm - 1)
        {
            const CullOctree::Node* child = n->children[std::countr_zero(cm)];
            CullOctree::Item* lone = child->items;
            if (lone && !lone->next && child->childMask == 0)
            {
                if (ItemMeets(*lone, mask, live))
                    visit(*lone);
                continue;
            }
            const float r = 2.0f * child->halfEdge;
            const float lo[3] = {child->centre[0] - r, child->centre[1] - r, child->centre[2] - r};
            const float hi[3] = {child->centre[0] + r, child->centre[1] + r, child->centre[2] + r};
            uint64_t m = mask;
            uint32_t l = live;
            if (Narrow(lo, hi, m, l))
                VisitAll(child, visit);
            else if (l)
                Walk(child, m, l);
        }
    }
};
} // namespace CullOctreeDetail

template <typename Visit>
void CullOctree::VisitMeeting(const frCullVolume& volume, Visit&& visit) const
{
    const CullOctreeDetail::MaskedWalk<Visit> walk{volume, visit};
    if (volume.planeCount > 64)
        walk.Tested(&m_root);
    else if (volume.planeCount == 0)
        walk.All(&m_root);
    else
        walk.Walk(&m_root, volume.planeCount == 64 ? ~uint64_t(0) : (uint64_t(1) << volume.planeCount) - 1);
}

template <typename Visit>
void CullOctree::VisitMeetingAny(const frCullVolume* const* volumes, uint32_t count, Visit&& visit) const
{
    CullOctreeDetail::UnionWalk<Visit> walk{nullptr, visit, {}, {}, {}};
    const frCullVolume* group[kUnionVolumes];
    uint32_t inGroup = 0, planes = 0;
    auto flush = [&] {
        if (inGroup == 0)
            return;
        walk.volumes = group;
        walk.Walk(&m_root, planes == 64 ? ~uint64_t(0) : (uint64_t(1) << planes) - 1, (1u << inGroup) - 1);
        inGroup = planes = 0;
    };
    for (uint32_t k = 0; k < count; ++k)
    {
        const frCullVolume& v = *volumes[k];
        // No plane: every item meets it, whatever the others say.
        if (v.planeCount == 0)
        {
            CullOctreeDetail::VisitAll(&m_root, visit);
            return;
        }
        if (v.planeCount > 64)
        {
            VisitMeeting(v, visit);
            continue;
        }
        if (inGroup == kUnionVolumes || planes + v.planeCount > 64)
            flush();
        walk.planesOf[inGroup] = (v.planeCount == 64 ? ~uint64_t(0) : (uint64_t(1) << v.planeCount) - 1) << planes;
        for (uint32_t i = 0; i < v.planeCount; ++i)
        {
            walk.planes[planes + i] = v.planes[i];
            walk.owner[planes + i] = uint8_t(inGroup);
        }
        planes += v.planeCount;
        group[inGroup++] = &v;
    }
    flush();
}
