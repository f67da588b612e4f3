// Entry shapes from the six shape components: simple kinds at the entity's transform, a model's
// physics description and a tree's spheres and capsules as one shape or a compound.
#include "simulation/SimulationWorld.h"
#include "simulation/physics/PhysicsDescription.h"
#include "simulation/physics/fCollisionShape.h"
#include "simulation/spatial/SpatialDatabase.h"
#include "simulation/spatial/SpatialSpeedTreeShapeComponentManager.h"

#include <cmath>
#include <new>

using namespace fLane;

namespace
{
// Builds the collision shape for a new entry from the component that shapeKind names and hands it
// to AddEntry. AddEntryForKind picks the component and one of six builders; the four simple ones
// share AddAtEntity. Model and tree entries may consist of several parts, which become the
// children of one compound. Each shape gets a world transform and a relative one, and
// UpdateMovedEntries later composes the relative one with the entity's transform to move it.
void Fail(fStringA* error, const char* text)
{
    if (error)
        error->AppendCString(text);
}

// The shortest rotation taking (0, 0, 1) to the unit direction d (a half turn about x for -z).
fTransform FrameAlong(const fVector3& d, const fVector3& position)
{
    fQuaternion q;
    // Close to -z the cross product and 1 + z both approach zero, leaving nothing to normalise, so
    // the half turn is given directly.
    if (d.Z() <= -1.0f + 1e-7f)
        q = fQuaternion(1.0f, 0.0f, 0.0f, 0.0f);
    else
        q = fQuaternion(fSafeNormalise4(fVector4(WithW(Cross3(fVector3(0.0f, 0.0f, 1.0f), d), 1.0f + d.Z()))));
    fTransform t;
    fTransform::FromTransformQ({q, position}, t);
    return t;
}

fTransform Placed(const fVector3& position)
{
    fTransform t = fIdentityTransform();
    t.P = fVector3(WithW(position, 1.0f));
    return t;
}

// One description shape placed by L (relative to the entity, or inside a compound) at world W.
fCollisionShape* ShapeFromDescription(const fPhysics::PhysicsBody& body, const fTransform& inCompound,
                                      const fTransform* entityWorld)
{
    const fPhysics::PhysicsShapeList& list = body.shapeList;
    const fPhysics::PhysicsShapeRecord* record = list.count >= 1 ? &list.shapes[0] : nullptr;
    // A single shape is built by its own kind. With several, the list's kind decides and the first
    // record supplies the data.
    const uint32_t kind = list.count == 1 ? record->kind : list.kind;
    // The shape's own placement is applied first, then the body's, then the entity's. Without an
    // entity the world transform stops at the body, which is the placement inside a compound.
    auto place = [&](const fTransform& own, fTransform& relative, fTransform& world) {
        relative = fComposeTransforms(own, body.transform);
        world = entityWorld ? fComposeTransforms(relative, *entityWorld) : relative;
    };
    fTransform relative, world;
    // A list without shapes has no record to read, so it is sent to the default case.
    switch (record ? kind : 0xFFFFFFFFu)
    {
    case fPhysics::ShapeKind_Sphere:
        place(Placed(record->centre), relative, world);
        return new (std::nothrow) fSphereShape(record->radius, world, relative);
    case fPhysics::ShapeKind_Box:
        place(record->transform, relative, world);
        // The record holds full edge lengths and the shape takes halves: a size of (2, 4, 6)
        // becomes (1, 2, 3).
        return new (std::nothrow) fBoxShape(fVector3(record->size.m * Splat(0.5f)), world, relative);
    case fPhysics::ShapeKind_Capsule:
    case fPhysics::ShapeKind_Capsule2:
    {
        // The capsule's direction comes from the forward vector; only the position of the record's
        // transform is used, not its rotation.
        fRotation r;
        fRotation::FromForward(r, record->forward);
        fTransform own = {r.R, r.U, r.F, fVector3(WithW(record->transform.P, 1.0f))};
        place(own, relative, world);
        return new (std::nothrow) fCapsuleShape(record->radius, record->length, world, relative);
    }
    case fPhysics::ShapeKind_ConvexHull:
        // A hull record without hull data falls through to the substitute sphere.
        if (record->hull)
        {
            place(record->transform, relative, world);
            return new (std::nothrow) fConvexHullShape(*record->hull, world, relative);
        }
        [[fallthrough]];
    default:
        // The substitute is a sphere of radius 1 at the entity's origin, or at inCompound for a
        // compound's child. The body's transform plays no part in it.
        relative = fIdentityTransform();
        world = entityWorld ? *entityWorld : inCompound;
        return new (std::nothrow) fSphereShape(1.0f, world, relative);
    }
}
} // namespace

bool SpatialDatabase::AddEntryForKind(EntityID entity, const SpatialDatabaseSpec& spec, SpatialChangeAccumulator& acc,
                                      fStringA* error)
{
    // An entity has one entry at most. A second one would overwrite the first one's leaf handle in
    // AddEntry.
    if (m_entityLeaves.Contains(entity))
    {
        Fail(error, "The entity already has a spatial database entry.");
        return false;
    }
    const uint16_t mask = spec.categoryMask;
    switch (spec.shapeKind)
    {
    case 0:
        // A missing manager and an entity without the component end alike, in the message after
        // the switch. The comma expression writes the error text and yields false, so a failed add
        // returns false with a reason.
        if (const SpatialBoxData* d = m_boxManager ? m_boxManager->Find(entity) : nullptr)
            return AddBoxEntry(entity, *d, mask, acc) || (Fail(error, "The entity has no Transform."), false);
        break;
    case 1:
        if (const SpatialCapsuleData* d = m_capsuleManager ? m_capsuleManager->Find(entity) : nullptr)
            return AddCapsuleEntry(entity, *d, mask, acc) || (Fail(error, "The entity has no Transform."), false);
        break;
    case 2:
        if (const SpatialConvexHullData* d = m_convexHullManager ? m_convexHullManager->Find(entity) : nullptr)
            return AddConvexHullEntry(entity, *d, mask, acc) || (Fail(error, "The entity has no Transform."), false);
        break;
    case 3:
        // AddModelEntry gets the error string itself, because it can fail for more than one
        // reason.
        if (const SpatialModelData* d = m_modelManager ? m_modelManager->Find(entity) : nullptr)
            return AddModelEntry(entity, *d, mask, acc, error);
        break;
    case 4:
        if (const SpeedTreeCollisionShapes* d = m_speedTreeShapeManager ? m_speedTreeShapeManager->Find(entity) : nullptr)
            return AddSpeedTreeEntry(entity, *d, mask, acc) || (Fail(error, "The entity has no Transform."), false);
        break;
    case 5:
        if (const SpatialSphereData* d = m_sphereManager ? m_sphereManager->Find(entity) : nullptr)
            return AddSphereEntry(entity, *d, mask, acc) || (Fail(error, "The entity has no Transform."), false);
        break;
    default:
        break;
    }
    Fail(error, "The entity lacks the shape component its SpatialDatabase component names.");
    return false;
}

// The common steps of the simple kinds: the entity's placement, the shape made there, the entry.
template <typename Make>
bool SpatialDatabase::AddAtEntity(EntityID e, uint16_t mask, SpatialChangeAccumulator& acc, Make&& make)
{
    uint32_t index;
    fTransform w;
    if (!EntityPlacement(e, index, w))
        return false;
    fCollisionShape* s = make(w);
    // A shape that could not be allocated fails here. Otherwise AddEntry takes it over and deletes
    // it if the tree has no node.
    return s && AddEntry(e, index, s, mask, acc);
}

bool SpatialDatabase::AddBoxEntry(EntityID e, const SpatialBoxData& d, uint16_t mask, SpatialChangeAccumulator& acc)
{
    // With an identity relative transform the shape sits exactly at the entity and follows it
    // without an offset.
    return AddAtEntity(e, mask, acc, [&](const fTransform& w) -> fCollisionShape* { return new (std::nothrow) fBoxShape(d.halfExtents, w, fIdentityTransform()); });
}

bool SpatialDatabase::AddCapsuleEntry(EntityID e, const SpatialCapsuleData& d, uint16_t mask, SpatialChangeAccumulator& acc)
{
    return AddAtEntity(e, mask, acc, [&](const fTransform& w) -> fCollisionShape* { return new (std::nothrow) fCapsuleShape(d.radius, d.length, w, fIdentityTransform()); });
}

bool SpatialDatabase::AddSphereEntry(EntityID e, const SpatialSphereData& d, uint16_t mask, SpatialChangeAccumulator& acc)
{
    return AddAtEntity(e, mask, acc, [&](const fTransform& w) -> fCollisionShape* { return new (std::nothrow) fSphereShape(d.radius, w, fIdentityTransform()); });
}

bool SpatialDatabase::AddConvexHullEntry(EntityID e, const SpatialConvexHullData& d, uint16_t mask,
                                         SpatialChangeAccumulator& acc)
{
    return AddAtEntity(e, mask, acc, [&](const fTransform& w) -> fCollisionShape* {
        fConvexHull hull;
        hull.SetPoints(d.points.Data(), d.points.Count());
        // SetPoints leaves faces and edges empty, so Build must follow before the shape is made.
        // It tests point triples against the points, so its cost climbs steeply with their number.
        hull.Build();
        return new (std::nothrow) fConvexHullShape(hull, w, fIdentityTransform());
    });
}

bool SpatialDatabase::AddModelEntry(EntityID e, const SpatialModelData& d, uint16_t mask, SpatialChangeAccumulator& acc,
                                    fStringA* error)
{
    uint32_t index;
    fTransform w;
    if (!EntityPlacement(e, index, w))
    {
        Fail(error, "The entity has no Transform.");
        return false;
    }
    const fPhysics::PhysicsDescription* desc = m_world ? m_world->FindModelPhysics(e, d.resourceName.CStr()) : nullptr;
    if (!desc)
    {
        Fail(error, "The entity's model is not loaded or has no physics description.");
        return false;
    }
    // A description without bodies counts as success but makes no entry. A later removal of the
    // entity simply finds nothing.
    if (desc->bodyCount == 0)
        return true;
    if (desc->bodyCount == 1)
    {
        // A lone body needs no compound. Its offset from the entity is kept in the relative
        // transform, so it is still right after a move.
        fCollisionShape* s = ShapeFromDescription(desc->bodies[0], fIdentityTransform(), &w);
        return s && AddEntry(e, index, s, mask, acc);
    }
    fArray<fCollisionShape*> children;
    // No entity transform is passed, so each child is placed in the compound's space. Children
    // that could not be allocated are left out.
    for (uint32_t j = 0; j < desc->bodyCount; ++j)
        if (fCollisionShape* child = ShapeFromDescription(desc->bodies[j], fIdentityTransform(), nullptr))
            children.PushBack(child);
    fCollisionShape* s = new (std::nothrow) fCompoundShape(std::move(children), w, fIdentityTransform());
    return s && AddEntry(e, index, s, mask, acc);
}

bool SpatialDatabase::AddSpeedTreeEntry(EntityID e, const SpeedTreeCollisionShapes& d, uint16_t mask,
                                        SpatialChangeAccumulator& acc)
{
    uint32_t index;
    fTransform w;
    if (!EntityPlacement(e, index, w))
        return false;
    fArray<fCollisionShape*> shapes;
    for (const SpeedTreeSphere& s : d.spheres)
    {
        const fTransform frame = Placed(fVector3(s.x, s.y, s.z));
        // The frame is passed both as world and as relative transform: a lone shape needs the
        // relative one below, while a compound's child keeps its place in the world one.
        shapes.PushBack(new (std::nothrow) fSphereShape(s.radius, frame, frame));
    }
    for (const SpeedTreeCapsule& c : d.capsules)
    {
        const fVector3 p0(c.start[0], c.start[1], c.start[2]), p1(c.end[0], c.end[1], c.end[2]);
        const __m128 axis = p1.m - p0.m;
        const float length = std::sqrt(LengthSq3(axis));
        // Start and end in one point give no direction, so +z is taken instead of dividing by
        // zero. For (0,0,0) to (0,0,3) the length is 3, the direction (0, 0, 1) and the centre (0,
        // 0, 1.5).
        const fVector3 dir = length > 0.0f ? fVector3(axis * Splat(1.0f / length)) : fVector3(0.0f, 0.0f, 1.0f);
        const fTransform frame = FrameAlong(dir, fVector3((p0.m + p1.m) * Splat(0.5f)));
        shapes.PushBack(new (std::nothrow) fCapsuleShape(c.radius, length, frame, frame));
    }
    // The null test matters because failed allocations are stored in the array too.
    if (shapes.Count() == 1 && shapes[0])
    {
        fCollisionShape* only = shapes[0];
        // Frees just the array of pointers; the shape lives on through the copy taken above.
        shapes.Destroy();
        // Until now the shape was placed in tree space, so the entity's transform is applied
        // before AddEntry reads the world bounds.
        only->SetWorldTransform(fComposeTransforms(only->RelativeTransform(), w));
        return AddEntry(e, index, only, mask, acc);
    }
    // Children are placed by their world transform inside the compound, and their relative
    // transform is reset to identity. Null entries are stepped over.
    for (fCollisionShape*& s : shapes)
        if (s)
            s->SetRelativeTransform(fIdentityTransform());
    // Reached with several shapes and also with none, when the compound has no children.
    fCollisionShape* compound = new (std::nothrow) fCompoundShape(std::move(shapes), w, fIdentityTransform());
    return compound && AddEntry(e, index, compound, mask, acc);
}
