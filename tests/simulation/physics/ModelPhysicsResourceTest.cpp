// The layout check of "ModelPhysics" records read in place: a description held by its block passes;
// a part outside the block, a triangle naming a vertex past the mesh's count or a hull object fails.
#include "core/resource/BlockDataCheck.h"
#include "simulation/physics/ModelPhysicsResource.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace
{
// A record, its description, one body, one triangle-mesh shape and the mesh's arrays in one block,
// laid out as the model writer packs them.
struct PhysicsModelBlock
{
    ModelPhysicsRecord record{};
    fPhysics::PhysicsDescription description;
    fPhysics::PhysicsBody body;
    fPhysics::PhysicsShapeRecord shape;
    float vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    uint16_t indices[3] = {0, 1, 2};

    PhysicsModelBlock()
    {
        record.physics = &description;
        description.bodyCount = 1;
        description.bodies = &body;
        body.shapeList.count = 1;
        body.shapeList.shapes = &shape;
        shape.kind = fPhysics::ShapeKind_TriangleMesh;
        shape.meshVertices = vertices;
        shape.meshVertexCount = 3;
        shape.meshIndices = indices;
        shape.meshTriangleCount = 1;
    }
};
} // namespace

TEST(ModelPhysicsLayout, ADescriptionHeldByItsBlockPassesAndEachDamageFails)
{
    struct Case
    {
        const char* what;
        void (*damage)(PhysicsModelBlock&);
        size_t heldBytes;  // 0: the whole block
        bool passes;
    };
    const Case cases[] = {
        {"the whole block", [](PhysicsModelBlock&) {}, 0, true},
        {"no description", [](PhysicsModelBlock& b) { b.record.physics = nullptr; }, sizeof(ModelPhysicsRecord), true},
        {"the record alone", [](PhysicsModelBlock&) {}, sizeof(ModelPhysicsRecord), false},
        {"the index array cut", [](PhysicsModelBlock&) {}, offsetof(PhysicsModelBlock, indices) + sizeof(uint16_t), false},
        {"a vertex number past the count", [](PhysicsModelBlock& b) { b.indices[2] = 3; }, 0, false},
        {"bodies the block lacks", [](PhysicsModelBlock& b) { b.description.bodyCount = 1000; }, 0, false},
        {"more triangles than held", [](PhysicsModelBlock& b) { b.shape.meshTriangleCount = 1000; }, 0, false},
        {"a hull object", [](PhysicsModelBlock& b) { b.shape.hull = reinterpret_cast<const fConvexHull*>(&b.shape); }, 0, false},
    };
    for (const Case& c : cases)
    {
        PhysicsModelBlock block;
        c.damage(block);
        const BlockDataCheck check(&block, c.heldBytes ? c.heldBytes : sizeof block);
        EXPECT_EQ(ModelPhysicsResourceType::CheckData(check, &block.record), c.passes) << c.what;
    }
}
