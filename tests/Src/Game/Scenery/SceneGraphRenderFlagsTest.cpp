/*
 * Sets and then clears one flag on the parent of a two-entity scene graph, and checks the messages
 * posted for both entities as well as the number of bindings the manager keeps.
 */
#include "Src/Game/Scenery/SceneGraphRenderFlags.h"

#include "render/views/RenderComponentTable.h"
#include "render/views/SceneGraphMessages.h"
#include "tests/render/views/SceneGraphTestWorld.h"

#include <gtest/gtest.h>

namespace
{
// A building part's highlight channel reaches the render side as a flag binding on its subtree.
TEST(SceneGraphRenderFlags, HighlightChannelsBecomeBindingsOnTheSubtree)
{
    SceneGraphTestWorld world;
    RenderComponentTable table;
    table.Attach(&world.messaging, &world.transforms);
    SceneGraphObjectComponentManager manager;
    manager.Bind(&world.transforms, &table, &world.messaging);
    world.AddTransform(1);
    world.AddTransform(2, 1);
    table.AddEntity(1, world.transforms.GetTransformIndex(1));
    table.AddEntity(2, world.transforms.GetTransformIndex(2));
    Game::SceneryLib::Editor::SceneGraphRenderFlags flags(&manager);
    // The flag is 4 << 2 = 0x10, which must arrive unchanged as both mask and value. Entity 2 is
    // never named in the call and gets its message only as the child of entity 1.
    flags.ModifyFlags(1, 4u << 2, true, true);
    const Messaging::MessageBatch& posted = world.Posted(ModifyFlagsMessage::kCode);
    ASSERT_EQ(posted.Count(), 2u);
    for (Messaging::Message* m : posted)
    {
        EXPECT_EQ(static_cast<ModifyFlagsMessage*>(m)->mask, 0x10u);
        EXPECT_EQ(static_cast<ModifyFlagsMessage*>(m)->value, 0x10u);
    }
    world.Drop(ModifyFlagsMessage::kCode);
    // Two messages were posted but one binding is kept, held for the subtree as a whole. Clearing
    // the same flag on the same entity takes it away again.
    EXPECT_EQ(manager.BindingCount(), 1u);
    flags.ModifyFlags(1, 4u << 2, false, true);
    EXPECT_EQ(manager.BindingCount(), 0u);
    world.Drop(ModifyFlagsMessage::kCode);
}
} // namespace
