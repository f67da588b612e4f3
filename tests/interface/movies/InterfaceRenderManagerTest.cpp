// The interface render manager's layers and render lists: priority order against a brute-force
// stable sort over random adds, removals and resorts, layer bookkeeping, and what one scene draws.
#include "interface/movies/InterfaceRenderContext.h"
#include "interface/movies/InterfaceRenderManager.h"
#include "interface/movies/InterfaceStartDesc.h"
#include "interface/movies/MovieInstance.h"
#include "interface/movies/RenderHAL.h"

#include "core/tasks/TaskTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
// A wrapper without a kit movie: the manager orders and draws it like any other.
movies::MovieInstance* LayerMovie(int32_t priority, bool visible = true)
{
    return new movies::MovieInstance(nullptr, nullptr, nullptr, nullptr, 64, 32, priority, 1.0f, 0.5f, visible, false,
                                     nullptr);
}

std::vector<const movies::MovieInstance*> Drawn(const movies::RenderHAL& hal)
{
    std::vector<const movies::MovieInstance*> drawn;
    for (uint64_t i = 0; i < hal.LastScene().Count(); ++i)
        drawn.push_back(hal.LastScene()[i].movie);
    return drawn;
}
}  // namespace

TEST(InterfaceRenderManager, LayerZeroDrawsInStablePriorityOrderOverRandomChanges)
{
    RunAsMainTask(1, true, [] {
        movies::InterfaceStartDesc desc;
        movies::InterfaceRenderContext context(desc, nullptr);
        ASSERT_NE(context.HAL(), nullptr);
        movies::InterfaceRenderManager manager(nullptr, &context, nullptr, nullptr, nullptr);
        std::mt19937 random(154);
        // The reference: a plain list with the insertion rule (before the first lower priority),
        // stably sorted by std::stable_sort whenever a resort was asked for.
        std::vector<movies::MovieInstance*> reference;
        bool resort = false;
        int colour = 0;
        for (int step = 0; step < 400; ++step)
        {
            const uint32_t op = uint32_t(random() % 10);
            if (op < 5 || reference.size() < 2)
            {
                movies::MovieInstance* movie = LayerMovie(int32_t(random() % 6));
                manager.InsertIntoLayer(movie, 0, movie->Priority());
                auto at = std::find_if(reference.begin(), reference.end(),
                                       [&](const movies::MovieInstance* m) { return m->Priority() < movie->Priority(); });
                reference.insert(at, movie);
            }
            else if (op < 7)
            {
                const size_t at = random() % reference.size();
                manager.RemoveFromLayers(reference[at]);
                delete reference[at];
                reference.erase(reference.begin() + long(at));
            }
            else
            {
                const size_t at = random() % reference.size();
                reference[at]->SetPriority(int32_t(random() % 6));
                manager.MarkForResort(reference[at]);
                resort = true;
            }
            if (resort && random() % 3 == 0)
                continue;  // changes pile up before the next draw
            if (resort)
                std::stable_sort(reference.begin(), reference.end(), [](const movies::MovieInstance* a, const movies::MovieInstance* b) {
                    return a->Priority() > b->Priority();
                });
            resort = false;
            manager.RenderScreen(&colour, nullptr, 0, 3.0f, 4.0f);
            if (reference.empty())
            {
                EXPECT_FALSE(manager.HasLayer(0));
                EXPECT_EQ(context.HAL()->LastScene().Count(), 0u);
                continue;
            }
            ASSERT_EQ(Drawn(*context.HAL()), std::vector<const movies::MovieInstance*>(reference.begin(), reference.end()))
                << "step " << step;
        }
        // The targets and offsets were the scene's; afterwards the HAL has none.
        EXPECT_EQ(context.HAL()->ColourTarget(), nullptr);
        EXPECT_EQ(context.HAL()->OffsetX(), 0.0f);
        for (movies::MovieInstance* m : reference)
        {
            manager.RemoveFromLayers(m);
            delete m;
        }
        EXPECT_EQ(manager.LayerCount(), 0u);
        EXPECT_FALSE(manager.HasResortFlag(0));
    });
}

TEST(InterfaceRenderManager, EqualPrioritiesKeepTheirOrderAndOtherLayersDrawOnlyAlone)
{
    RunAsMainTask(1, true, [] {
        movies::InterfaceStartDesc desc;
        movies::InterfaceRenderContext context(desc, nullptr);
        movies::InterfaceRenderManager manager(nullptr, &context, nullptr, nullptr, nullptr);
        movies::MovieInstance* first = LayerMovie(5);
        movies::MovieInstance* second = LayerMovie(5);
        movies::MovieInstance* high = LayerMovie(7);
        movies::MovieInstance* low = LayerMovie(3);
        movies::MovieInstance* hidden = LayerMovie(6, false);
        movies::MovieInstance* elsewhere = LayerMovie(9);
        for (movies::MovieInstance* m : {first, second, high, low, hidden})
            manager.InsertIntoLayer(m, 0, m->Priority());
        manager.InsertIntoLayer(elsewhere, 2, elsewhere->Priority());
        int colour = 0, depth = 0;
        manager.RenderScreen(&colour, &depth, 0, 0.0f, 0.0f);
        // The invisible movie is locked and skipped.
        EXPECT_EQ(Drawn(*context.HAL()), (std::vector<const movies::MovieInstance*>{high, first, second, low}));
        EXPECT_EQ(context.HAL()->LastScene()[0].colour, &colour);
        EXPECT_EQ(context.HAL()->LastScene()[0].curveTolerance, 0.5f);
        // Without a resort a changed priority keeps the old order.
        low->SetPriority(8);
        manager.RenderScreen(&colour, &depth, 0, 0.0f, 0.0f);
        EXPECT_EQ(Drawn(*context.HAL()).back(), low);
        manager.MarkForResort(low);
        manager.RenderScreen(&colour, &depth, 0, 0.0f, 0.0f);
        EXPECT_EQ(Drawn(*context.HAL()).front(), low);
        // Layer 2 is never part of the screen; RenderMovie draws its movie alone.
        manager.RenderMovie(&depth, nullptr, elsewhere);
        EXPECT_EQ(Drawn(*context.HAL()), (std::vector<const movies::MovieInstance*>{elsewhere}));
        EXPECT_EQ(context.HAL()->LastScene()[0].colour, &depth);
        // The last movie of a layer takes the layer out of both maps.
        manager.RemoveFromLayers(elsewhere);
        EXPECT_FALSE(manager.HasLayer(2));
        EXPECT_FALSE(manager.HasResortFlag(2));
        for (movies::MovieInstance* m : {first, second, high, low, hidden, elsewhere})
        {
            manager.RemoveFromLayers(m);
            delete m;
        }
    });
}
