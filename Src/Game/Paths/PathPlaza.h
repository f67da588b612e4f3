// PathPlaza: the paved area a plaza fill makes from a ring of parts: the fill's shape element
// first, then one part element per absorbed spline segment, and its own loop of edges. Made by
// the fill and by loading only; never moved or copied.
#pragma once

#include "Src/Game/Paths/PathPartBase.h"
#include "Src/Game/Paths/PlazaElement.h"

namespace Game::PathsLib
{
class PathChangeList;

class PathPlaza final : public PathPartBase
{
public:
    PathPlaza();

    // Centre, ends, merged render data, outlines, bounds, hulls and outline points from the
    // elements and the edge loop.
    void Complete(const PathPartBuilder& builder);
    // Edges strictly between the end edges of ends a and b, forward and wrapping; every edge but
    // the first when the plaza has no end edge.
    fArray<PathEdgeElement> GetEdgesBetweenEnds(uint64_t a, uint64_t b) const;
    // A loaded plaza takes its path type and grounded flag from its shape element; element
    // entries that name no part read so far are skipped.
    static PathPartRef Load(Serialisation::Reader& reader, const std::vector<PathPartRef>& partsSoFar, uint32_t version,
                            const PathPartBuilder& builder);

    void CreateTransformedCopy(PathPartRef& out, const fTransformQ&, const fTransformQ&, PathPartBuilder&,
                               int32_t) const override
    {
        out = PathPartRef();
    }
    const PathType* GetPathType() const override { return &m_pathType; }
    const PathOutline* GetContainmentOutline() const override { return &m_outline; }
    const PathOutline* GetCollisionOutline() const override { return &m_collisionOutline; }
    const PathOutline* GetOuterOutline() const override { return &m_innerOutline; }
    const PathCollisionHulls* GetCollisionHulls() const override { return &m_polylines; }
    const PathPartBounds* GetBounds() const override { return &m_bounds; }
    const fArray<PathEdgeElement>* GetElements() const override { return &m_edges; }
    int32_t GetCurveSubdivisions() const override { return 6; }
    int32_t PartType() const override { return PathPartType_Plaza; }
    void ParentPart(PathPartRef& out) const override { out = PathPartRef(); }
    const PathPartRenderInfo* GetRenderGeometry() const override { return &m_renderInfo; }
    void SetEndCapMesh(const PathEndCapMesh& mesh) override;
    bool IsValid(const PathPartBuilder&) const override;
    void GatherForSave(fArray<PathPartRef>& parts, PathPartSaveIndex& indices) const override;
    void Serialise(Serialisation::Writer& writer, const PathPartSaveIndex& indices) const override;
    void SerialiseAs(Serialisation::Writer& writer, const PathPartSaveIndex& indices, uint32_t version) const;

    // Filling before Complete (the fill and the loader).
    void SetPathType(const PathType& t) { m_pathType = t; }
    void SetGrounded(bool g) { m_grounded = g; }
    void AddElement(PlazaElementRef e) { m_elements.PushBack(std::move(e)); }
    void SetEdges(fArray<PathEdgeElement> edges) { m_edges = std::move(edges); }
    const fArray<PlazaElementRef>& Elements() const { return m_elements; }
    const PathOutline& OutlinePoints() const { return m_outlinePoints; }

private:
    void MergeRenderInfo();
    void BuildOutlines(const PathPartBuilder& builder);

    PathType m_pathType;
    fArray<PlazaElementRef> m_elements;
    PathPartBounds m_bounds = PathPartBounds::Empty();
    PathOutline m_outline;
    PathOutline m_collisionOutline;
    PathOutline m_innerOutline;
    fArray<PathEdgeElement> m_edges;
    PathCollisionHulls m_polylines;
    PathPartRenderInfo m_renderInfo;
    PathOutline m_outlinePoints;
};
} // namespace Game::PathsLib
