// A model's physics description as the model loader keeps it: bodies, each with a placement and a
// list of shape records. Plain records; the loader owns them.
#pragma once

#include "kestro/src/core/kestromath/fRotation.h"
#include "simulation/physics/fConvexHull.h"

#include <cstdint>

namespace fPhysics
{
enum PhysicsShapeKind : uint32_t
{
    ShapeKind_Sphere = 0,
    ShapeKind_Box = 1,
    ShapeKind_Capsule = 2,
    ShapeKind_Capsule2 = 3,
    ShapeKind_ConvexHull = 8,
    ShapeKind_TriangleMesh = 10,
};

// One shape of a body. Sphere: centre and radius. Box: rows, position, full size. Capsule:
// position, forward, radius, length. Hull: rows, position, hull. Triangle mesh: rows, position,
// vertices (x, y, z each) and triangles of three 16-bit vertex indices.
struct PhysicsShapeRecord
{
    uint32_t kind = ShapeKind_Sphere;
    fTransform transform = {fVector3(1.0f, 0.0f, 0.0f), fVector3(0.0f, 1.0f, 0.0f), fVector3(0.0f, 0.0f, 1.0f),
                            fVector3(0.0f, 0.0f, 0.0f, 1.0f)};
    fVector3 centre = fVector3(0.0f, 0.0f, 0.0f);
    fVector3 size = fVector3(0.0f, 0.0f, 0.0f);
    fVector3 forward = fVector3(0.0f, 0.0f, 1.0f);
    float radius = 0.0f;
    float length = 0.0f;
    const fConvexHull* hull = nullptr;
    const float* meshVertices = nullptr;
    uint32_t meshVertexCount = 0;
    const uint16_t* meshIndices = nullptr;
    uint32_t meshTriangleCount = 0;
};

struct PhysicsShapeList
{
    uint32_t kind = 0;
    uint32_t count = 0;
    const PhysicsShapeRecord* shapes = nullptr;
};

struct PhysicsBody
{
    fTransform transform;
    PhysicsShapeList shapeList;
};

struct PhysicsDescription
{
    uint32_t bodyCount = 0;
    const PhysicsBody* bodies = nullptr;
};
} // namespace fPhysics
