// The interface render manager's layers and render lists: priority order against a brute-force
// stable sort over random adds, removals and resorts, layer bookkeeping, what one scene draws, and
// the hand-off of the lists between the thread that changes them and the render thread.
#include "interface/movies/InterfaceRenderContext.h"
#include "interface/movies/InterfaceRenderManager.h"
#include "interface/movies/InterfaceStartDesc.h"
#include "interface/movies/MovieInstance.h"
#include "interface/movies/RenderHAL.h"

#include "core/tasks/TaskTestSupport.h"
#include "kestro/src/core/tasks/TaskScheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{
// A wrapper without a kit movie: the manager orders and draws it like any other.
movies::MovieInstance* LayerMovie(int32_t priority, bool visible = true)
{
    return new movies::MovieInstance(nullptr, nullptr, nullptr, nullptr, 64, 32, priority, 1.0f, 0.5f, visible, false,
                                     nullptr);
}

// A manager without a loader over a recording HAL.
struct RecordingManager
{
    movies::InterfaceStartDesc desc;
    movies::InterfaceRenderContext context{desc, nullptr};
    movies::InterfaceRenderManager manager{nullptr, &context, nullptr, nullptr, nullptr};
};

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
        RecordingManager recording;
        movies::InterfaceRenderContext& context = recording.context;
        movies::InterfaceRenderManager& manager = recording.manager;
        ASSERT_NE(context.HAL(), nullptr);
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
        RecordingManager recording;
        movies::InterfaceRenderContext& context = recording.context;
        movies::InterfaceRenderManager& manager = recording.manager;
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

// The hand-off between the movie system's thread and the render thread: the main fiber adds,
// resorts and removes layer 0's movies while a render-thread task walks the screen over and over.
// A walk never draws a movie whose removal returned before the walk began (a removal waits for a
// walk in progress; the removed movies are kept, so their addresses stay theirs), and each walk
// draws a movie at most once. At the end the layer holds exactly the movies still added.
TEST(InterfaceRenderManagerHandOff, ScreenWalksOnTheRenderThreadNeverDrawAMovieWhoseRemovalReturned)
{
    RunAsMainTask(2, true, [] {
        RecordingManager recording;
        movies::InterfaceRenderContext& context = recording.context;
        movies::InterfaceRenderManager& manager = recording.manager;
        ASSERT_NE(context.HAL(), nullptr);
        struct Shared
        {
            movies::InterfaceRenderManager* manager;
            movies::RenderHAL* hal;
            std::atomic<bool> stop{false};
            // Guards the two below: the removals that have returned, and when each did.
            std::mutex lock;
            uint64_t removals = 0;
            std::unordered_map<const movies::MovieInstance*, uint64_t> removedAt;
            // The render task's findings.
            uint64_t walks = 0, drawn = 0, drawnAfterRemoval = 0, drawnTwice = 0;
        } shared{&manager, context.HAL()};
        TaskRecord record;
        record.flags = kTaskAffinityRender;
        record.userData = &shared;
        record.function = [](void* p) {
            auto* s = static_cast<Shared*>(p);
            int colour = 0;
            do
            {
                uint64_t start = 0;
                {
                    std::lock_guard<std::mutex> hold(s->lock);
                    start = s->removals;
                }
                s->manager->RenderScreen(&colour, nullptr, 0, 0.0f, 0.0f);
                ++s->walks;
                std::unordered_set<const movies::MovieInstance*> seen;
                std::lock_guard<std::mutex> hold(s->lock);
                for (const movies::RenderHAL::Drawn& d : s->hal->LastScene())
                {
                    ++s->drawn;
                    const auto removed = s->removedAt.find(d.movie);
                    if (removed != s->removedAt.end() && removed->second <= start)
                        ++s->drawnAfterRemoval;
                    if (!seen.insert(d.movie).second)
                        ++s->drawnTwice;
                }
            } while (!s->stop.load(std::memory_order_acquire));
        };
        TaskCounter walking;
        TaskScheduler::Schedule(&record, &walking);

        std::mt19937 random(1154);
        std::vector<movies::MovieInstance*> live, retired;
        for (int step = 0; step < 3000; ++step)
        {
            const uint32_t op = uint32_t(random() % 10);
            if (op < 4 || live.size() < 2)
            {
                movies::MovieInstance* movie = LayerMovie(int32_t(random() % 6));
                manager.InsertIntoLayer(movie, 0, movie->Priority());
                if (op == 0)
                    manager.InsertIntoLayer(movie, 3, movie->Priority());
                live.push_back(movie);
                continue;
            }
            const size_t at = random() % live.size();
            movies::MovieInstance* movie = live[at];
            if (op < 6)
            {
                movie->SetPriority(int32_t(random() % 6));
                manager.MarkForResort(movie);
                continue;
            }
            live.erase(live.begin() + long(at));
            if (op < 8)
            {
                // Destroyed by the manager: a walk that drew it has ended.
                manager.RemoveMovie(movie);
                continue;
            }
            manager.RemoveFromLayers(movie);
            std::lock_guard<std::mutex> hold(shared.lock);
            shared.removedAt[movie] = ++shared.removals;
            retired.push_back(movie);
        }
        shared.stop.store(true, std::memory_order_release);
        TaskScheduler::WaitForCounter(&walking);

        EXPECT_GT(shared.walks, 0u);
        EXPECT_EQ(shared.drawnAfterRemoval, 0u) << shared.drawn << " draws in " << shared.walks << " walks";
        EXPECT_EQ(shared.drawnTwice, 0u);
        for (movies::MovieInstance* movie : live)
            manager.MarkForResort(movie);
        int colour = 0;
        manager.RenderScreen(&colour, nullptr, 0, 0.0f, 0.0f);
        std::vector<const movies::MovieInstance*> drawn = Drawn(*context.HAL());
        for (size_t i = 1; i < drawn.size(); ++i)
            EXPECT_GE(drawn[i - 1]->Priority(), drawn[i]->Priority()) << i;
        std::sort(drawn.begin(), drawn.end());
        std::vector<const movies::MovieInstance*> expected(live.begin(), live.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(drawn, expected);
        for (movies::MovieInstance* movie : live)
            manager.RemoveMovie(movie);
        for (movies::MovieInstance* movie : retired)
            delete movie;
        EXPECT_EQ(manager.LayerCount(), 0u);
    });
}
