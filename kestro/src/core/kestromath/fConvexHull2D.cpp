// Gift-wrapping hull: each step takes the direction with the smallest turn from the heading.
// Invariants: the vertex list never holds more than one entry per input point, and the collinear
// pass only reads positions inside the list.
#include "kestro/src/core/kestromath/fConvexHull2D.h"

#include <cmath>

uint32_t fFindLeftmostPoint(const fArray<fVector4>& points)
{
    uint32_t best = 0;
    for (uint32_t i = 1; i < points.Count(); ++i)
    {
        const fVector4& p = points[i];
        const fVector4& b = points[best];
        if (p.X() < b.X() || (p.X() == b.X() && p.Y() > b.Y()))
            best = i;
    }
    return best;
}

void fConvexHull2D(fArray<uint32_t>& hull, const fArray<fVector4>& points)
{
    const uint32_t n = uint32_t(points.Count());
    hull.Clear();
    if (n == 0)
        return;
    if (n == 1)
    {
        hull.PushBack(0);
        return;
    }
    fArray<uint32_t> list;
    list.Reserve(n);
    const uint32_t start = fFindLeftmostPoint(points);
    fVector2 heading(0.0f, 1.0f);
    uint32_t c = start;
    // A walk that has not come back after n steps, or that reaches a vertex a second time, is on
    // repeated or collinear points and would otherwise circle for ever: it stops there.
    while (list.Count() < n)
    {
        if (!list.IsEmpty() && c == list[0])
            break;
        bool seen = false;
        for (uint32_t v : list)
            seen |= v == c;
        if (seen)
            break;
        list.PushBack(c);
        int64_t chosen = -1;
        float bestScore = 0.0f;
        fVector2 bestDir;
        for (uint32_t i = 0; i < n; ++i)
        {
            if (i == c)
                continue;
            const fVector2 delta(points[i].X() - points[c].X(), points[i].Y() - points[c].Y());
            const fVector2 dir = fSafeNormalise2(delta, fVector2(0.0f, 1.0f));
            const float score = dir.X() * heading.X() + dir.Y() * heading.Y();
            if (chosen < 0 || score > bestScore)
            {
                chosen = i;
                bestScore = score;
                bestDir = dir;
            }
        }
        heading = bestDir;
        c = uint32_t(chosen);
    }

    // Collinear pass over (previous, middle, next) positions; removals shorten the list.
    if (list.Count() > 2)
    {
        uint64_t prev = list.Count() - 2, mid = list.Count() - 1, next = 0;
        while (list.Count() > 2)
        {
            const fVector4& pp = points[list[prev]];
            const fVector4& pm = points[list[mid]];
            const fVector4& pn = points[list[next]];
            const float ax = pn.X() - pm.X(), ay = pn.Y() - pm.Y();
            const float bx = pm.X() - pp.X(), by = pm.Y() - pp.Y();
            if (std::fabs(bx * ay - ax * by) < 0.001f)
            {
                const uint32_t removed = list[mid];
                uint64_t removedBeforePrev = 0;
                for (uint64_t k = list.Count(); k-- > 0;)
                    if (list[k] == removed)
                    {
                        removedBeforePrev += k < prev;
                        list.Erase(k);
                    }
                prev -= removedBeforePrev;
                if (list.Count() < 2 || prev >= list.Count())
                    break;
                mid = (prev + 1) % list.Count();
                next = (mid + 1);
            }
            else
            {
                prev = mid;
                mid = next;
                next = next + 1;
            }
            if (next >= list.Count() || next == prev)
                break;
        }
    }
    for (uint32_t v : list)
        hull.PushBack(v);
}
