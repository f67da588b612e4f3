// JoinPathPart: the piece of path that belongs to a park entrance, facility, ride entrance booth
// or ride platform. Its geometry is one ShapePlazaElement; the part adds owner, join kind and
// placement. Immutable once finalised: moves, openings and closings make new parts.
#pragma once

#include "Src/Game/Paths/PathPartBase.h"
#include "Src/Game/Paths/PlazaElement.h"
#include "kestro/src/core/kestromath/fRotation.h"

namespace Game::PathsLib
{
class JoinPathPart final : public PathPartBase
{
public:
    JoinPathPart();

    struct Desc
    {
        PathType type;
        bool grounded = true;
        int32_t joinType = PathJoinPartType_None;
        uint64_t joinIndex = 0;
        uint64_t ownerID = ~uint64_t(0);
        fTransformQ transform = {fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f, 0.0f)};
        bool drawExtrusion = true;
        fArray<fVector3> resourcePoints;
    };
    // A new shape element of the edges (subdivisions as the part's own), then Finalise.
    static fRefHandle<JoinPathPart> Create(const fArray<PathEdgeElement>& edges, const Desc& desc,
                                           const PathPartBuilder& builder);
    // A chain around the convex hull of the outline points and the ends' edge points (plan):
    // an end element for every end whose two edge points are hull neighbours, side elements
    // between; the chain starts with an end element. Raised joins are levelled to the first end.
    static fRefHandle<JoinPathPart> CreateFromEnds(const fArray<PathEndRecord>& ends, const PathOutline& outline,
                                                   const Desc& desc, const PathPartBuilder& builder);
    fRefHandle<JoinPathPart> Clone() const;
    fRefHandle<JoinPathPart> CreateWithPathType(const PathType& type, bool withExtrusions) const;
    fRefHandle<JoinPathPart> CreateWithClosedEnd(uint64_t end, const PathPartBuilder& builder) const;
    fRefHandle<JoinPathPart> CreateWithReplacedRun(const fArray<PathEdgeElement>& replacement,
                                                   const fArray<PathEdgeElement>& caps, uint64_t s, uint64_t e,
                                                   const PathPartBuilder& builder) const;
    // Edges strictly between the end edges of ends a and b, forward and wrapping; all edges when
    // the part has no end edge.
    fArray<PathEdgeElement> GetEdgesBetweenEnds(uint64_t a, uint64_t b) const;
    static PathPartRef Load(Serialisation::Reader& reader, const std::vector<PathPartRef>& partsSoFar, uint32_t version,
                            const PathPartBuilder& builder);

    void CreateTransformedCopy(PathPartRef& out, const fTransformQ& from, const fTransformQ& to,
                               PathPartBuilder& builder, int32_t groundMode) const override;
    const PathType* GetPathType() const override { return &m_pathType; }
    bool Contains(const fVector3& point) const override;
    const PathOutline* GetContainmentOutline() const override;
    const PathOutline* GetCollisionOutline() const override;
    const PathOutline* GetOuterOutline() const override;
    const PathCollisionHulls* GetCollisionHulls() const override { return &m_polylines; }
    const PathPartBounds* GetBounds() const override;
    const fArray<PathEdgeElement>* GetElements() const override;
    int32_t PartType() const override { return PathPartType_JoinPart; }
    void ParentPart(PathPartRef& out) const override { out = PathPartRef(); }
    const PathPartRenderInfo* GetRenderGeometry() const override;
    void SetEndCapMesh(const PathEndCapMesh& mesh) override;
    bool IsValid(const PathPartBuilder&) const override;
    void GatherForSave(fArray<PathPartRef>& parts, PathPartSaveIndex& indices) const override;
    void Serialise(Serialisation::Writer& writer, const PathPartSaveIndex& indices) const override;
    void SerialiseAs(Serialisation::Writer& writer, const PathPartSaveIndex& indices, uint32_t version) const;
    int32_t JoinPartType() const override { return m_joinType; }
    uint64_t JoinPartOwner() const override { return m_ownerID; }

    bool DrawsExtrusion() const { return m_drawExtrusion; }
    uint64_t JoinIndex() const { return m_joinIndex; }
    const fTransformQ& Transform() const { return m_transform; }
    const fArray<fVector3>& ResourcePoints() const { return m_resourcePoints; }
    const ShapePlazaElement* Element() const { return m_element.Get(); }

private:
    void Finalise(const PathPartBuilder& builder);
    void CopyJoinFields(const JoinPathPart& o);

    fArray<fVector3> m_resourcePoints;
    PathType m_pathType;
    fRefHandle<ShapePlazaElement> m_element;
    PathPartBounds m_bounds = PathPartBounds::Empty();
    PathCollisionHulls m_polylines;
    PathOutline m_outlinePoints;
    fTransformQ m_transform = {fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f, 0.0f)};
    int32_t m_joinType = PathJoinPartType_None;
    uint64_t m_joinIndex = 0;
    uint64_t m_ownerID = ~uint64_t(0);
    bool m_drawExtrusion = true;
};

namespace PathEdit
{
// Edges strictly between the end edges numbered a and b of an edge loop (ends counted by the
// order of end edges); an end number no end edge has counts as the first edge.
fArray<PathEdgeElement> EdgesBetweenEnds(const fArray<PathEdgeElement>& edges, uint64_t a, uint64_t b,
                                         bool allWithoutEnds);
} // namespace PathEdit
} // namespace Game::PathsLib
