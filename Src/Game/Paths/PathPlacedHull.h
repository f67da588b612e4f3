// A part's collision hull moved to the part's centre (w = 0) for a spatial query, on the stack
// for the usual sizes: commit checks and deletion checks place every hull of a part on each
// change, and growing a heap array point by point cost them more than their queries.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/kestromath/fVector.h"

#include <cstdint>
#include <vector>

namespace Game::PathsLib
{
class PathPlacedHull
{
public:
    PathPlacedHull(const fArray<fVector3>& hull, const fVector3& centre) : m_count(hull.Count())
    {
        fVector3* out = m_inline;
        if (m_count > kInlinePoints)
        {
            m_heap.resize(m_count);
            out = m_heap.data();
        }
        for (uint64_t i = 0; i < m_count; ++i)
            out[i] = fVector3(fLane::WithW(hull[i].m + centre.m, 0.0f));
        m_points = out;
    }
    PathPlacedHull(const PathPlacedHull&) = delete;
    PathPlacedHull& operator=(const PathPlacedHull&) = delete;

    const fVector3* Data() const { return m_points; }
    uint64_t Count() const { return m_count; }

private:
    static constexpr uint64_t kInlinePoints = 32;
    uint64_t m_count;
    const fVector3* m_points = nullptr;
    std::vector<fVector3> m_heap;
    fVector3 m_inline[kInlinePoints];
};
} // namespace Game::PathsLib
