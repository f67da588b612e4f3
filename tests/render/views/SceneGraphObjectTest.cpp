/*
 * Exercises flag bindings on a small transform hierarchy and checks which flag changes get posted.
 * The tests change parents, render objects or bindings, let ModifyFlags or UpdateFlagBindings
 * react, and then read the queue through Take. As Take also empties the queue, an expectation sees
 * just what was posted since the previous Take. The last test drops the message checks and
 * compares the covered entities with a brute-force recomputation over random changes.
 */
#include "render/views/SceneGraphObjectComponentManager.h"

#include "render/views/RenderComponentTable.h"
#include "render/views/SceneGraphMessages.h"
#include "tests/render/views/SceneGraphTestWorld.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace
{
struct FlagBindingFixture : ::testing::Test
{
    // Declared first, so it is destroyed last and outlives the table and the flag manager, which
    // are given pointers into it.
    SceneGraphTestWorld world;
    RenderComponentTable table;
    SceneGraphObjectComponentManager flags;
    FlagBindingFixture()
    {
        table.Attach(&world.messaging, &world.transforms);
        flags.Bind(&world.transforms, &table, &world.messaging);
    }
    // The parent counts only when the transform is created here. An entity that already has a
    // transform keeps its place in the hierarchy, which the random test relies on.
    void Render(EntityID e, EntityID parent = 0)
    {
        if (world.transforms.GetTransformIndex(e) == kNoTransform)
            world.AddTransform(e, parent);
        table.AddEntity(e, world.transforms.GetTransformIndex(e));
    }
    // The posted {handle, value, mask} triples, then dropped.
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> Take()
    {
        std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> out;
        for (Messaging::Message* m : world.Posted(ModifyFlagsMessage::kCode))
        {
            auto* f = static_cast<ModifyFlagsMessage*>(m);
            out.emplace_back(f->handle, f->value, f->mask);
        }
        // The tuples are copies, so the messages can be released before returning.
        world.Drop(ModifyFlagsMessage::kCode);
        return out;
    }
    // Looks the handle up at the moment of the call, so the entity must still be in the table.
    uint32_t H(EntityID e) const { return table.FindHandle(e); }
};

TEST_F(FlagBindingFixture, HidingARootCoversItsRenderedChildrenAndLaterOnes)
{
    Render(1);
    Render(2, 1);
    Render(3, 1);
    // The arguments after the entity are the mask, set or clear, and whether descendants are
    // covered too.
    flags.ModifyFlags(1, 0x02, true, true);
    using T = std::tuple<uint32_t, uint32_t, uint32_t>;
    EXPECT_EQ(Take(), (std::vector<T>{{H(1), 2, 2}, {H(2), 2, 2}, {H(3), 2, 2}}));
    Render(4, 2);
    // Entity 4 is a grandchild of the root. The update finds the coverage changed and posts the
    // whole binding again, four triples, not just the new one.
    flags.UpdateFlagBindings();
    EXPECT_EQ(Take(), (std::vector<T>{{H(1), 2, 2}, {H(2), 2, 2}, {H(3), 2, 2}, {H(4), 2, 2}}));
    // With unchanged coverage a second update posts nothing.
    flags.UpdateFlagBindings();
    EXPECT_TRUE(Take().empty());
    flags.ModifyFlags(2, 0x02, false, true);  // carried through the parent only: no effect
    EXPECT_TRUE(Take().empty());
    // Clearing at the entity that holds the binding posts to the four covered objects and removes
    // the binding; repeating it below has nothing left to clear.
    flags.ModifyFlags(1, 0x02, false, true);
    EXPECT_EQ(Take().size(), 4u);
    EXPECT_EQ(flags.BindingCount(), 0u);
    flags.ModifyFlags(1, 0x02, false, true);
    EXPECT_TRUE(Take().empty());
}

TEST_F(FlagBindingFixture, DestroyingACoveredChildClearsItAndTheRootEndsTheBinding)
{
    Render(1);
    Render(2, 1);
    flags.ModifyFlags(1, 0x10, true, true);
    Take();
    const EntityID child = 2;
    flags.OnEntitiesAboutToBeDestroyed(&child, 1);
    using T = std::tuple<uint32_t, uint32_t, uint32_t>;
    // The destroyed child gets a clear: value 0 under the binding's mask. The root's own binding
    // goes on.
    EXPECT_EQ(Take(), (std::vector<T>{{H(2), 0, 0x10}}));
    EXPECT_EQ(flags.BindingCount(), 1u);
    const EntityID root = 1;
    flags.OnEntitiesAboutToBeDestroyed(&root, 1);
    // One clear, not two, because entity 2 left the coverage when it was destroyed.
    EXPECT_EQ(Take(), (std::vector<T>{{H(1), 0, 0x10}}));
    EXPECT_EQ(flags.BindingCount(), 0u);
}

TEST_F(FlagBindingFixture, AFirstNonRecursiveBindingStaysAndEmptyBindingsAreDropped)
{
    Render(1);
    Render(2, 1);
    flags.ModifyFlags(1, 0x02, true, false);
    flags.ModifyFlags(1, 0x02, true, true);
    // The second call asks for recursion, but the existing binding keeps its first setting, so
    // entity 2 stays uncovered.
    EXPECT_EQ(flags.Covered(1, 0x02)->Count(), 1u);
    world.AddTransform(9);
    flags.ModifyFlags(9, 0x04, true, true);  // nothing rendered: posts nothing, dropped next frame
    EXPECT_EQ(flags.BindingCount(), 2u);
    Take();
    flags.UpdateFlagBindings();
    EXPECT_EQ(flags.BindingCount(), 1u);
}

// Random hierarchies, render objects and bindings: after each frame's update every binding covers
// exactly what a recomputation finds.
TEST_F(FlagBindingFixture, RandomHierarchiesMatchARecomputationEveryFrame)
{
    // A fixed seed repeats the same sequence of operations on each run.
    std::mt19937 rng(17);
    const EntityID kCount = 60;
    // A parent's number is lower than its child's, so the starting hierarchy has no cycles; entity
    // 1 and about a quarter of the others are roots.
    for (EntityID e = 1; e <= kCount; ++e)
        world.AddTransform(e, e > 1 && rng() % 4 ? 1 + rng() % (e - 1) : 0);
    std::set<std::pair<EntityID, uint32_t>> bound;
    // The test's own model of the live bindings: entity and mask, mapped to the recursion setting
    // of the first call.
    std::map<std::pair<EntityID, uint32_t>, bool> recursive;
    for (int frame = 0; frame < 300; ++frame)
    {
        for (int op = 0; op < 4; ++op)
        {
            const EntityID e = 1 + rng() % kCount;
            switch (rng() % 4)
            {
            case 0:
                if (table.FindHandle(e) == kNoRenderTransform)
                    Render(e);
                break;
            case 1:
                if (table.FindHandle(e) != kNoRenderTransform)
                    table.RemoveEntity(0, table.FindHandle(e));
                break;
            case 2:
            {
                const uint32_t mask = 0x02u << (rng() % 3);
                const bool rec = rng() % 2;
                flags.ModifyFlags(e, mask, true, rec);
                // Later calls leave the setting alone, as the manager does. Once an emptied
                // binding is erased below, a new call may choose again.
                if (!recursive.count({e, mask}))
                    recursive[{e, mask}] = rec;
                break;
            }
            default:
                // The random parent may be the entity itself or one below it. The expected set is
                // read from the transforms afterwards, so it follows whatever hierarchy results.
                world.transforms.SetParent(e, 1 + rng() % kCount, false);
            }
        }
        flags.UpdateFlagBindings();
        Take();
        // The detached change list belongs to the test, which deletes it. Released handles are
        // then recycled before the next frame's operations.
        delete table.DetachPendingChangeList();
        table.RecycleReleasedHandles();
        for (auto it = recursive.begin(); it != recursive.end();)
        {
            const fArray<EntityID>* covered = flags.Covered(it->first.first, it->first.second);
            std::set<EntityID> want;
            if (table.FindHandle(it->first.first) != kNoRenderTransform)
                want.insert(it->first.first);
            if (it->second)
            {
                fLiteArray<EntityID> below;
                world.transforms.CollectDescendantEntities(it->first.first, below);
                for (EntityID d : below)
                    if (table.FindHandle(d) != kNoRenderTransform)
                        want.insert(d);
            }
            // A binding that covers nothing is dropped by the update, so the lookup gives null.
            // The erase already returns the next entry, hence the continue past the increment.
            if (want.empty())
            {
                EXPECT_EQ(covered, nullptr);
                it = recursive.erase(it);
                continue;
            }
            ASSERT_NE(covered, nullptr);
            // Compared as sets, since the order of the covered entities does not matter.
            EXPECT_EQ(std::set<EntityID>(covered->begin(), covered->end()), want) << "frame " << frame;
            ++it;
        }
    }
}
} // namespace
