// Debug drawing of the database's entries as lines in world space.
#include "simulation/physics/fCollisionShape.h"
#include "simulation/spatial/SpatialDatabase.h"
#include "simulation/spatial/SpatialDebugDraw.h"

namespace
{
// Turns the shapes of database entries into line segments for the attached drawer. DrawEntityShape
// finds the leaf, DrawShape checks it, and DrawPlaced chooses the drawing by shape type, calling
// itself for the children of a compound. Hulls supply their own edges, while boxes and bounds are
// reduced to eight corners joined by one shared edge table.
void DrawHull(SpatialDebugDraw& draw, const fConvexHull& hull, uint32_t argb)
{
    for (const fHullEdge& e : hull.edges)
        draw.DrawLine(hull.points[e.a], hull.points[e.b], argb);
}

void DrawCorners(SpatialDebugDraw& draw, const fVector3 corners[8], uint32_t argb)
{
    for (const auto& e : fOBB::kEdges)
        draw.DrawLine(corners[e[0]], corners[e[1]], argb);
}

void DrawBounds(SpatialDebugDraw& draw, const fAABB& box, uint32_t argb)
{
    fOBB obb;
    // Corners (0,0,0) and (4,2,2) give the centre (2,1,1) and the half extents (2,1,1).
    obb.centre = fVector3((box.min.m + box.max.m) * fLane::Splat(0.5f));
    obb.axes = fRotation::Identity();
    obb.halfExtents = fVector3((box.max.m - box.min.m) * fLane::Splat(0.5f));
    fVector3 corners[8];
    obb.GetCorners(corners);
    DrawCorners(draw, corners, argb);
}

// One shape placed at `world` (its own world transform, or a compound child's in world space).
void DrawPlaced(SpatialDebugDraw& draw, const fCollisionShape& shape, const fTransform& world, uint32_t argb)
{
    switch (shape.GetType())
    {
    case fCollisionShape::ConvexHull:
    {
        // Transform changes the hull in place, so it works on a copy and the entry's shape stays
        // untouched.
        fConvexHull hull(static_cast<const fConvexHullShape&>(shape).hull);
        hull.Transform(world);
        DrawHull(draw, hull, argb);
        return;
    }
    case fCollisionShape::Box:
    {
        fOBB obb;
        obb.centre = world.P;
        obb.axes = {world.R, world.U, world.F};
        obb.halfExtents = static_cast<const fBoxShape&>(shape).halfExtents;
        fVector3 corners[8];
        obb.GetCorners(corners);
        DrawCorners(draw, corners, argb);
        return;
    }
    case fCollisionShape::CompoundShape:
        // A child's world transform is relative to its compound, so composing it with the
        // compound's placement gives the true world position. Nested compounds work the same way.
        for (const fCollisionShape* child : static_cast<const fCompoundShape&>(shape).Children())
            DrawPlaced(draw, *child, fComposeTransforms(child->WorldTransform(), world), argb);
        return;
    default:
        DrawBounds(draw, shape.BoundsAt(world), argb);
        return;
    }
}
} // namespace

void SpatialDatabase::DrawShape(uint32_t leaf, uint32_t argb) const
{
    // The range test must come before the node is read. Nodes of other types are passed over, as
    // only a leaf stands for an entry.
    if (!m_debugDraw || leaf >= m_tree.capacity || m_tree.nodes[leaf].type != SpatialTreeNode::Leaf)
        return;
    const fCollisionShape* shape = m_tree.Entry(leaf).shape;
    if (shape)
        DrawPlaced(*m_debugDraw, *shape, shape->WorldTransform(), argb);
}

void SpatialDatabase::DrawEntityShape(EntityID entity, uint32_t argb) const
{
    if (const SpatialLeafHandle* h = m_entityLeaves.Find(entity))
        DrawShape(h->leafIndex, argb);
}
