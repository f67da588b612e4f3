// PathSplineSegment: a piece of path between zero, one or two (or, after junction edits, more)
// open ends. Immutable once built: every derived field (edges, outlines, bounds, hulls, render
// info, validity) describes the ends, widths and path type as they were at the last
// BuildRenderInfo; edits make new segments through the builders.
#pragma once

#include "Src/Game/Paths/PathPartBase.h"

#include <vector>

namespace Serialisation
{
class Reader;
}

namespace Game::PathsLib
{
class PathSplineSegment final : public PathPartBase
{
public:
    PathSplineSegment();

    void CreateTransformedCopy(PathPartRef& out, const fTransformQ& from, const fTransformQ& to,
                               PathPartBuilder& builder, int32_t groundMode) const override;
    const PathType* GetPathType() const override { return &m_pathType; }
    const fVector1* EndWidth(uint64_t index) const override { return &m_endWidths[index]; }
    bool EndOnGround(uint64_t index) const override { return m_endOnGround[index] != 0; }
    // Inside one triangle of the fan from the centre over the outline's sides (outline at height 0).
    bool Contains(const fVector3& point) const override;
    const PathOutline* GetContainmentOutline() const override { return &m_outline; }
    const PathOutline* GetCollisionOutline() const override { return &m_collisionOutline; }
    bool ContainsInOuterOutline(const fVector3& point) const override;
    const PathOutline* GetOuterOutline() const override { return &m_innerOutline; }
    const PathCollisionHulls* GetCollisionHulls() const override { return &m_polylines; }
    const PathPartBounds* GetBounds() const override { return &m_bounds; }
    const fArray<PathEdgeElement>* GetElements() const override { return &m_edges; }
    int32_t PartType() const override { return PathPartType_SplineSegment; }
    // The parent for segments with up to two ends, none otherwise.
    void ParentPart(PathPartRef& out) const override;
    const PathPartRenderInfo* GetRenderGeometry() const override { return &m_renderInfo; }
    // Group 3 (supports and end caps) becomes a copy of the record.
    void SetEndCapMesh(const PathEndCapMesh& mesh) override;
    bool IsValid(const PathPartBuilder&) const override { return m_geometryValid; }
    // A parent always goes before its children; every part is listed once.
    void GatherForSave(fArray<PathPartRef>& parts, PathPartSaveIndex& indices) const override;
    void Serialise(Serialisation::Writer& writer, const PathPartSaveIndex& indices) const override;
    void SerialiseAs(Serialisation::Writer& writer, const PathPartSaveIndex& indices, uint32_t version) const;

    // Every derived field from the ends, widths and path type.
    void BuildRenderInfo(const PathPartBuilder& builder);
    void ComputeCentre();
    // The outline at half width + extra / 2 less 0.1; with `inset` the ends are pulled back 0.005.
    PathOutline BuildOutline(int32_t samples, const PathPartBuilder& builder, float extra,
                             fArray<PathEdgeElement>* edges, bool inset) const;
    bool CheckGeometry() const;
    bool IsShort() const;

    const PathPartRef& Parent() const { return m_parent; }
    const PathOutline& OutlinePoints() const { return m_outlinePoints; }

    // Builder access: the segment is filled before it is shared and never after.
    struct Fields
    {
        fVector3* centre;
        fVector1* centreWidth;
        bool* grounded;
        PathType* pathType;
        PathPartRef* parent;
    };
    Fields Edit() { return {&m_centre, &m_centreWidth, &m_grounded, &m_pathType, &m_parent}; }
    void AddEnd(const fVector3& pos, const fVector3& dir, float width, bool onGround);
    void CopyEnd(const PathSplineSegment& from, uint64_t index);
    // Every field of the source, derived ones included; nothing is rebuilt.
    void CopyFrom(const PathSplineSegment& source);

private:
    bool ContainsIn(const PathOutline& outline, const fVector3& point) const;

    fArray<uint8_t> m_endOnGround;
    PathType m_pathType;
    PathPartRef m_parent;
    fArray<PathEdgeElement> m_edges;
    PathPartBounds m_bounds;
    PathOutline m_outline;
    PathOutline m_collisionOutline;
    PathOutline m_innerOutline;
    PathCollisionHulls m_polylines;
    PathPartRenderInfo m_renderInfo;
    PathOutline m_outlinePoints;
    bool m_geometryValid = false;
};

// Sorts by centre: x, then y, then z.
void SortPartsByCentre(fArray<PathPartRef>& parts);

// Reads a segment in its stream form; null when the stream ends or fails inside it. A parent
// index that names no part read so far (or a part that is none) loads without a parent.
PathPartRef LoadPathSplineSegment(Serialisation::Reader& reader, const std::vector<PathPartRef>& partsSoFar,
                                  uint32_t version, const PathPartBuilder& builder);
} // namespace Game::PathsLib
