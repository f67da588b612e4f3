// The physics tree shape: made from the trunks of the entity's tree instance, refused (stopping
// the batch) for an entity without one.
#include "kestro/src/core/worlds/PhysicsShapeComponentManager.h"

#include "../resource/ResourceTestSupport.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/trees/component/SpeedTreeComponentManager.h"
#include "render/trees/kit/TreeKitWriter.h"
#include "render/trees/manager/SpeedTreeResourceData.h"
#include "render/trees/manager/SpeedTreeResourceType.h"
#include "render/trees/manager/frSpeedTreeManager.h"
#include "tests/render/views/SceneGraphTestWorld.h"

#include <gtest/gtest.h>

// Writes a default tree species to bytes, serves them as "oak" through a fake provider, and gives
// entity 1 of two a tree at scale 2. The shape manager, bound to the tree manager, then gets both
// entities in one batch, so a single call shows the success and the refusal. The symbol table is
// made first and the resource type second; the inner scope ends everything built on them before
// either is released.
TEST(PhysicsTreeShape, ShapesComeFromTheTreesTrunksAndAnEntityWithoutATreeIsRefused)
{
    struct Symbols
    {
        Symbols() { SymbolTable::CreateGlobal(); }
        ~Symbols() { SymbolTable::ReleaseGlobal(); }
    } symbols;
    SpeedTreeResourceType::Create();
    {
        TreeKit::Species species;
        std::vector<uint8_t> file, data;
        ASSERT_TRUE(TreeKit::TreeKitWriter::Write(species, file));
        SpeedTreeResourceData::Write(file.data(), uint32_t(file.size()), 1.0f, 0, "oak", data);
        FakeProvider provider;
        // The entry holds only the address of the bytes, so data is declared before the provider
        // and the managers and outlives them.
        provider.Add("oak", "srt")->data = reinterpret_cast<uint64_t>(data.data());
        SceneGraphTestWorld world;
        frSpeedTreeManager trees;
        trees.InitRT({});
        SpeedTreeComponentManager treeComponents;
        treeComponents.Bind(&world.transforms, nullptr, &trees);
        treeComponents.SetFallbackContext(&provider);
        world.AddTransform(1);
        world.AddTransform(2);
        ASSERT_TRUE(treeComponents.AddTree(1, {"oak", nullptr, 2.0f}, nullptr));

        PhysicsSpeedTreeShapeComponentManager shapes;
        shapes.BindTrees(&treeComponents);
        const SpeedTreeSpec none{};
        Entity::NativeAddBatch batch;
        batch.PushBack({1, &none});
        batch.PushBack({2, &none});
        fStringA error;
        // False does not mean that nothing was added: the batch runs in order, and entity 1 was
        // handled before entity 2 stopped it.
        EXPECT_FALSE(shapes.AddComponentsToEntities(batch, &error));
        EXPECT_STREQ(error.CStr(), "Entity 2 has no speed tree instance.");
        const PhysicsShape* shape = shapes.FindShape(1);
        ASSERT_NE(shape, nullptr) << "the entity before the refused one keeps its shape";
        EXPECT_EQ(shapes.FindShape(2), nullptr);
        EXPECT_EQ(shape->kind, PhysicsShapeKind::ConvexHull);
        // 2 trunks x 2 ends x 4 points = 16. The first point's x is then -0.8 x 2 x 0.3048 =
        // -0.48768.
        ASSERT_EQ(shape->points.Count(), 16u) << "four points around each end of the two trunks";
        // The trunk's foot widened by its radius (0.8 ft) at scale 2, in metres, x mirrored.
        EXPECT_NEAR(shape->points[0].X(), -0.8f * 2.0f * 0.3048f, 1e-5f);
        EXPECT_FLOAT_EQ(shape->points[0].Y(), 0.0f);
    }
    SpeedTreeResourceType::Destroy();
}
