// Closest-point solvers of the GJK simplices. Invariant after a successful solve: the simplex holds
// only the vertices of its feature closest to the origin, and the returned point is that closest
// point (zero when the origin lies inside a full tetrahedron).
#pragma once

#include "kestro/src/core/kestromath/fVector.h"

#include <cstdint>

// Overlap simplex: Minkowski-difference points and the direction each was found in.
class GjkSimplex
{
public:
    struct Entry
    {
        fVector3 w;
        fVector3 direction;
    };

    void Clear() { count = 0; }
    void Add(const fVector3& w, const fVector3& direction) { entries[count++] = {w, direction}; }
    // Writes the closest point to `closest` and reduces the simplex; false (newest point dropped)
    // when the newest point repeats a vertex or the solve degenerates.
    bool Solve(fVector3& closest);
    float MaxLengthSq() const;

    Entry entries[4];
    uint32_t count = 0;
};

// Ray-cast simplex: support points of the shape, solved relative to the current ray point x
// (vertices x - p).
class GjkRaySimplex
{
public:
    void Clear() { count = 0; }
    void Add(const fVector3& p) { points[count++] = p; }
    bool Contains(const fVector3& p) const;
    // Closest point of {x - p_i} to the origin; false when the origin is enclosed or nothing
    // further can be reduced (then `direction` is left as it was).
    bool Solve(const fVector3& x, fVector3& direction);
    // Largest |x - p_i|^2.
    float MaxLengthSq(const fVector3& x) const;

    fVector3 points[4];
    uint32_t count = 0;
};

namespace GjkDetail
{
// Closest point to the origin of the simplex of `count` vertices; `keep` gets the mask of the
// vertices of the closest feature. Returns false for an enclosed origin (full tetrahedron).
bool ClosestToOrigin(const fVector3* v, uint32_t count, fVector3& closest, uint32_t& keep);
} // namespace GjkDetail
