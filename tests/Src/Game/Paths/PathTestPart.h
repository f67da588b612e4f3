// A convex path part kind for tests: one outline serves as containment, collision and outer
// outline, hulls and bounds come from the shared builder, and the kind and join kind are chosen.
#pragma once

#include "Src/Game/Paths/PathPartBase.h"

namespace PathsTest
{
using namespace Game::PathsLib;

struct TestPartDesc
{
    fVector3 centre = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    bool grounded = true;
    fArray<fVector3> endPositions;
    fArray<fVector3> endDirections;
    fArray<fVector1> endWidths;
    PathOutline outline;
    PathType type;
    int32_t kind = PathPartType_Plaza;
    int32_t joinKind = PathJoinPartType_None;
    PathPartRef parent;
};

class TestPathPart final : public PathPartBase
{
public:
    explicit TestPathPart(const TestPartDesc& d)
        : m_outline(d.outline), m_type(d.type), m_kind(d.kind), m_joinKind(d.joinKind), m_parent(d.parent)
    {
        InitBase(d.centre, d.grounded, d.endPositions, d.endDirections, d.endWidths);
        PathEdit::BuildOutlineHullsAndBounds(m_outline, m_centre, m_bounds, m_hulls, m_unique);
    }

    static PathPartRef Make(const TestPartDesc& d) { return PathPartRef(new TestPathPart(d)); }

    void CreateTransformedCopy(PathPartRef& out, const fTransformQ&, const fTransformQ&, PathPartBuilder&,
                               int32_t) const override
    {
        out.Release();
    }
    const PathType* GetPathType() const override { return &m_type; }
    const PathOutline* GetContainmentOutline() const override { return &m_outline; }
    const PathOutline* GetCollisionOutline() const override { return &m_outline; }
    const PathOutline* GetOuterOutline() const override { return &m_outline; }
    const PathCollisionHulls* GetCollisionHulls() const override { return &m_hulls; }
    const PathPartBounds* GetBounds() const override { return &m_bounds; }
    const fArray<PathEdgeElement>* GetElements() const override { return &m_elements; }
    int32_t PartType() const override { return m_kind; }
    void ParentPart(PathPartRef& out) const override { out = m_kind == PathPartType_SplineSegment ? m_parent : PathPartRef(); }
    const PathPartRenderInfo* GetRenderGeometry() const override { return &m_render; }
    void SetEndCapMesh(const PathEndCapMesh& mesh) override { m_endCap = mesh; }
    bool IsValid(const PathPartBuilder&) const override { return true; }
    void GatherForSave(fArray<PathPartRef>& parts, PathPartSaveIndex& indices) const override
    {
        if (indices.Contains(this))
            return;
        indices.Insert(this, parts.Count());
        parts.PushBack(PathPartRef(const_cast<TestPathPart*>(this)));
    }
    void Serialise(Serialisation::Writer&, const PathPartSaveIndex&) const override {}
    int32_t JoinPartType() const override { return m_kind == PathPartType_JoinPart ? m_joinKind : PathJoinPartType_None; }

private:
    PathOutline m_outline;
    PathOutline m_unique;
    PathCollisionHulls m_hulls;
    PathPartBounds m_bounds;
    PathType m_type;
    int32_t m_kind;
    int32_t m_joinKind;
    PathPartRef m_parent;
    fArray<PathEdgeElement> m_elements;
    PathPartRenderInfo m_render;
    PathEndCapMesh m_endCap;
};

inline fVector3 P3(float x, float y, float z) { return fVector3(x, y, z, 0.0f); }

// An axis-aligned rectangle of the given half sizes around the centre, outline turning from +X
// towards +Z, with ends at the middle of the -x and +x sides (width 2 * halfZ).
inline TestPartDesc RectanglePart(float cx, float cz, float halfX, float halfZ, float y = 0.0f)
{
    TestPartDesc d;
    d.centre = P3(cx, y, cz);
    d.outline.PushBack(P3(cx - halfX, y, cz - halfZ));
    d.outline.PushBack(P3(cx + halfX, y, cz - halfZ));
    d.outline.PushBack(P3(cx + halfX, y, cz + halfZ));
    d.outline.PushBack(P3(cx - halfX, y, cz + halfZ));
    d.endPositions.PushBack(P3(cx - halfX, y, cz));
    d.endPositions.PushBack(P3(cx + halfX, y, cz));
    d.endDirections.PushBack(P3(-1.0f, 0.0f, 0.0f));
    d.endDirections.PushBack(P3(1.0f, 0.0f, 0.0f));
    d.endWidths.PushBack(fVector1(2.0f * halfZ));
    d.endWidths.PushBack(fVector1(2.0f * halfZ));
    d.type = PathType::StandardDefaults();
    return d;
}
} // namespace PathsTest
