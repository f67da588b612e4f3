// PathPartBase: the record every path part kind starts with (centre, ends, grounded flag) and its
// answers to the simple IPathPart questions. The end arrays all hold endCount entries, in end order.
#pragma once

#include "Src/Game/Paths/IPathPart.h"

namespace Game::PathsLib
{
class PathPartBase : public IPathPart
{
public:
    uint32_t* GetTypeID(uint32_t& out) const override;
    bool QueryClassFlag() const override { return true; }
    bool IsGrounded() const override { return m_grounded; }
    const fVector3* Centre() const override { return &m_centre; }
    const fVector1* CentreWidth() const override { return &m_centreWidth; }
    uint64_t NumEnds() const override { return m_endCount; }
    bool IsValidEnd(uint64_t index) const override { return index < m_endCount; }
    const fVector3* EndPos(uint64_t index) const override { return &m_endPositions[index]; }
    const fVector3* EndDir(uint64_t index) const override { return &m_endDirections[index]; }
    // Join parts and plazas; the spline segment keeps a flag per end.
    const fVector1* EndWidth(uint64_t index) const override { return &m_endWidths[index]; }
    bool EndOnGround(uint64_t) const override { return m_grounded; }
    // Nearest end by squared 3D distance, the lowest index on ties; NumEnds when nothing is
    // nearer than FLT_MAX (no ends, or a position that is not a number).
    uint64_t FindClosestEnd(const fVector3& position) const override;
    // The closest end to the given end's position mirrored through the centre.
    uint64_t FindOppositeEnd(uint64_t index) const override;
    // Inside the bounds grown by 0.01, then inside the containment outline in XZ.
    bool Contains(const fVector3& point) const override;
    // Overlapping bounds, and then either centre inside the other part or crossing collision outlines.
    bool CollidesWithPart(const PathPartRef& other) const override;
    bool IntersectsPolygon(const PathOutline& polygon, const PathPartBounds& bounds) const override;
    bool ContainsInOuterOutline(const fVector3& point) const override;
    // 1 for a short two-ended segment or an elevated one whose ends differ in height by 0.1 or
    // more, 5 for a ride platform join part, 6 otherwise (the program-wide settings).
    int32_t GetCurveSubdivisions() const override;
    int32_t JoinPartType() const override { return PathJoinPartType_None; }
    uint64_t JoinPartOwner() const override { return ~uint64_t(0); }

protected:
    PathPartBase() = default;
    // The centre width is the mean of the end widths, 1.0 when there are no ends.
    void InitBase(const fVector3& centre, bool grounded, const fArray<fVector3>& endPositions,
                  const fArray<fVector3>& endDirections, const fArray<fVector1>& endWidths);
    bool ContainsAgainst(const PathOutline* outline, const fVector3& point) const;

    fVector3 m_centre = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    fVector1 m_centreWidth = fVector1(1.0f);
    uint64_t m_endCount = 0;
    bool m_grounded = false;
    fArray<fVector3> m_endPositions;
    fArray<fVector3> m_endDirections;
    fArray<fVector1> m_endWidths;
};
} // namespace Game::PathsLib
