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

    // Every child is looked at: loading them all starts before the first test waits for one.
    static void Prefetch(const CullOctree::Node* n)
    {
        for (uint32_t m = n->childMask; m; m &= m - 1)
            __builtin_prefetch(n->children[std::countr_zero(m)]);
    }
    static void PrefetchItems(const CullOctree::Node* n)
    {
        for (uint32_t m = n->childMask; m; m &= m - 1)
            __builtin_prefetch(n->children[std::countr_zero(m)]->items);
    }

    void All(const CullOctree::Node* n) const
    {
        Prefetch(n);
        for (CullOctree::Item* it = n->items; it; it = it->next)
            visit(*it);
        PrefetchItems(n);
        for (uint32_t m = n->childMask; m; m &= m - 1)
            All(n->children[std::countr_zero(m)]);
    }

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
