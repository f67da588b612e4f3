// The terrain shape's narrow phase: the other body's box in voxels, the cells' triangles on the
// stack, and the maths library's sphere, capsule and box tests against each.
#include "Src/Game/Terrain/VoxelTerrainShape.h"

#include "Src/Game/Terrain/VoxelCellPolygoniser.h"
#include "Src/Game/Terrain/VoxelCellTuple.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelGridView.h"
#include "kestro/src/core/kestromath/fContact.h"
#include "simulation/physics/fCollisionShape.h"

#include <cfloat>
#include <cmath>

namespace Game::Terrain
{
namespace
{
// Builds contacts between the terrain and one other body straight from the voxel grid. Collide
// turns the body's world box into a clipped voxel region, copies the body's shape into world space
// once, and walks the region's cells with a collider that polygonises a cell and tests its
// triangles one by one. Contacts gather in a buffer over the caller's sink, which is finished
// after the walk. The read view, polygoniser, vertex array, prepared shape and collider are all
// locals of one Collide call and refer to each other, so none may outlive it.
constexpr float kTerrainShapeEpsilon = 1.1920929e-7f;

// The other body's shape in world space, by the test that takes it.
struct TerrainPairShape
{
    // CollideTriangle branches on 0 and 2 and treats every other value as the box.
    uint32_t test;  // 0 sphere, 1 box, 2 capsule
    // Just the member that test names is filled; the other two stay zeroed.
    fSphere sphere;
    fOBB box;
    fCapsule capsule;
};

TerrainPairShape PrepareTerrainPairShape(const fPhysics::RigidBody& other, const fAABB& bounds)
{
    TerrainPairShape s{};
    const fPhysics::Shape* shape = other.GetShape();
    const fTransform& t = other.Transform();
    // A body without a shape gets a kind that matches no branch and so collides as its world box.
    const uint32_t kind = shape ? shape->kind : 0xFFFFFFFFu;
    if (kind == fPhysics::kShapeSphere)
    {
        s.test = 0;
        s.sphere = fSphere{t.P, static_cast<const fPhysics::SphereShape*>(shape)->radius};
    }
    else if (kind == fPhysics::kShapeBox)
    {
        s.test = 1;
        const fVector3& size = static_cast<const fPhysics::BoxShape*>(shape)->size;
        s.box = fOBB{t.P, fRotation{t.R, t.U, t.F}, fVector3(size.X() * 0.5f, size.Y() * 0.5f, size.Z() * 0.5f)};
    }
    else if (kind == fPhysics::kShapeCapsule)
    {
        s.test = 2;
        const auto* c = static_cast<const fPhysics::CapsuleShape*>(shape);
        // The capsule's axis is the body's R axis and length spans the segment between the cap
        // centres, without the radii: length 2 gives h = 1 and ends at P - R and P + R.
        const float h = c->length * 0.5f;
        s.capsule = fCapsule{fVector3(t.P.X() - t.R.X() * h, t.P.Y() - t.R.Y() * h, t.P.Z() - t.R.Z() * h),
                             fVector3(t.P.X() + t.R.X() * h, t.P.Y() + t.R.Y() * h, t.P.Z() + t.R.Z() * h), c->radius};
    }
    else
    {
        // Any other kind collides as its world box.
        s.test = 1;
        // A box from 1 to 3 on an axis gives centre 2 and half extent 1. The bounds are already
        // axis-aligned in the world, hence the identity rotation.
        const fVector3 centre((bounds.min.X() + bounds.max.X()) * 0.5f, (bounds.min.Y() + bounds.max.Y()) * 0.5f,
                              (bounds.min.Z() + bounds.max.Z()) * 0.5f);
        const fVector3 half((bounds.max.X() - bounds.min.X()) * 0.5f, (bounds.max.Y() - bounds.min.Y()) * 0.5f,
                            (bounds.max.Z() - bounds.min.Z()) * 0.5f);
        s.box = fOBB{centre, fRotation::Identity(), half};
    }
    return s;
}

class TerrainCellCollider final : public VoxelRecordConsumer<VoxelCellRecord>
{
public:
    TerrainCellCollider(VoxelCellPolygoniser& poly, const TerrainPairShape& shape, float voxelSize, fPhysics::ContactBuffer& buffer)
        : m_poly(poly), m_shape(shape), m_voxelSize(voxelSize), m_buffer(buffer)
    {
    }

    uint32_t Consume(const VoxelCellRecord* records, uint32_t count, uint32_t) override
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            const VoxelCellRecord& rec = records[i];
            // Case 0 or 255 means all eight corners lie on the same side, so no surface crosses
            // the cell.
            if (rec.caseBits == 0 || rec.caseBits == 255)
                continue;
            m_poly.Polygonise(rec.min, rec.caseBits, 0);
            // current and vertices describe the cell polygonised last, so its triangles must be
            // tested before the next Polygonise call.
            const VoxelCellCase& cs = *m_poly.current;
            for (uint64_t t = 0; t + 2 < cs.indexCount; t += 3)
                CollideTriangle(m_poly.vertices[cs.indices[t]], m_poly.vertices[cs.indices[t + 1]], m_poly.vertices[cs.indices[t + 2]]);
        }
        return 0;
    }

private:
    void CollideTriangle(const fVector4& va, const fVector4& vb, const fVector4& vc)
    {
        // Vertices come in voxel units while the prepared shape is in metres; scaling must precede
        // the area test below, whose threshold is in metres.
        const float s = m_voxelSize;
        const fVector3 a(va.X() * s, va.Y() * s, va.Z() * s), b(vb.X() * s, vb.Y() * s, vb.Z() * s),
            c(vc.X() * s, vc.Y() * s, vc.Z() * s);
        const float e1[3] = {b.X() - a.X(), b.Y() - a.Y(), b.Z() - a.Z()};
        const float e2[3] = {c.X() - a.X(), c.Y() - a.Y(), c.Z() - a.Z()};
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const float len2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
        // len2 is the squared length of the cross product, four times the squared area, so slivers
        // below roughly 0.00017 square metres are dropped before the division. The negated
        // comparison also drops NaN.
        if (!(len2 > kTerrainShapeEpsilon))
            return;
        const float inv = 1.0f / std::sqrt(len2);
        const float nx = n[0] * inv, ny = n[1] * inv, nz = n[2] * inv;
        fTriangle tri;
        tri.c[0] = a;
        tri.c[1] = b;
        tri.c[2] = c;
        // The plane is stored as n·p + w = 0, with w taken from corner a. The normal follows the
        // winding: a = (0,0,0), b = (1,0,0), c = (0,0,1) gives (0,-1,0).
        tri.plane = fVector4(nx, ny, nz, -(nx * a.X() + ny * a.Y() + nz * a.Z()));

        fVector3 points[9];
        fContact contact;
        contact.points = points;
        fTriangleFeature feature{0, 0, 0};
        bool hit = false;
        if (m_shape.test == 0)
            hit = fSphere::CollideTriangle(m_shape.sphere, tri, &contact, false, &feature);
        else if (m_shape.test == 2)
            hit = fCapsule::CollideTriangle(m_shape.capsule, tri, &contact, 0, &feature);
        else
            hit = fOBB::CollideTriangle(m_shape.box, tri, &contact, &feature);
        if (!hit)
            return;
        const int32_t last = contact.lastPoint;
        const int32_t n2 = last < 3 ? last + 1 : last;
        // The k < 9 bound matches the size of points. All points of one triangle share its normal,
        // depth and feature word, which packs kind from bit 0, edge0 from bit 8 and edge1 from bit
        // 16: 1, 2, 0 becomes 513.
        for (int32_t k = 0; k < n2 && k < 9; ++k)
            m_buffer.Append(fPhysics::Contact{points[k], contact.normal, contact.depth,
                                              uint32_t(feature.kind) | uint32_t(feature.edge0) << 8 | uint32_t(feature.edge1) << 16});
    }

    VoxelCellPolygoniser& m_poly;
    const TerrainPairShape& m_shape;
    float m_voxelSize;
    fPhysics::ContactBuffer& m_buffer;
};
} // namespace

VoxelTerrainShape::VoxelTerrainShape(const VoxelGrid* grid, const VoxelCellCaseTable* regular)
    : Shape(fPhysics::kShapeTerrain, kCollisionMask), m_grid(grid), m_regular(regular)
{
}

fAABB VoxelTerrainShape::LocalBounds() const
{
    // The box is half-open, so the last sample sits at max - 1: a grid from 0 to 65 with 0.5 m
    // voxels spans 0 to 32 m.
    const VoxelBox& b = m_grid->Bounds();
    const float v = m_grid->VoxelSize();
    return {fVector3(float(b.min[0]) * v, float(b.min[1]) * v, float(b.min[2]) * v),
            fVector3(float(b.max[0] - 1) * v, float(b.max[1] - 1) * v, float(b.max[2] - 1) * v)};
}

float VoxelTerrainShape::BoundingRadius() const
{
    const fAABB b = LocalBounds();
    const float dx = b.max.X() - b.min.X(), dy = b.max.Y() - b.min.Y(), dz = b.max.Z() - b.min.Z();
    // Half the box diagonal: sides 3, 4 and 12 give 13 and a radius of 6.5.
    const float len2 = dx * dx + dy * dy + dz * dz;
    // The length as the reciprocal of the reciprocal square root.
    return 0.5f * (1.0f / (1.0f / std::sqrt(len2)));
}

void VoxelTerrainShape::MassBox(fVector4 out[2]) const
{
    out[0] = out[1] = fVector4(FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX);
}

void VoxelTerrainShape::Collide(const fPhysics::RigidBody& other, fPhysics::ContactSink& sink, uint32_t& count) const
{
    count = 0;
    fPhysics::ContactBuffer buffer(sink);
    const fAABB bounds = other.WorldBounds();
    const VoxelBox& gridBox = m_grid->Bounds();
    // The margin adds a voxel around the body before clipping, so cells just beside its box are
    // tested too. A body away from the grid leaves an empty region and costs no view.
    const VoxelBox region = VoxelBox::Intersect(m_grid->WorldBoxToVoxelBox(bounds.min, bounds.max).Grown(m_margin), gridBox);
    if (region.IsEmpty())
        return;
    const TerrainPairShape shape = PrepareTerrainPairShape(other, bounds);
    // The view reaches one cell past the region for the corners of its last cells.
    const VoxelReadView view(*m_grid, VoxelBox::Intersect(region.Grown(1), gridBox));
    fVector4 vertices[VoxelCellPolygoniser::kMaxVertices + 1];
    VoxelCellPolygoniser poly;
    if (!VoxelCellPolygoniser::Init(poly, view, gridBox, *m_regular, vertices))
        return;
    TerrainCellCollider collider(poly, shape, m_grid->VoxelSize(), buffer);
    view.CollectBlocksInRegion(collider, region, 1);
    // Must follow the walk, since contacts may still wait in the buffer. The early returns above
    // can skip it because nothing has been appended by then.
    buffer.Finish();
}

VoxelTerrainBody::VoxelTerrainBody(const fTransform& transform, VoxelTerrainShape* shape) : RigidBody(kMotionType, transform)
{
    AddFlags(kTerrainFlags);
    SetShape(shape, fIdentityTransform());
    // Released after SetShape, so the shape's count cannot reach zero before the body has its own
    // reference.
    if (shape)
        shape->Release();  // the body holds the creation reference now
}
} // namespace Game::Terrain
