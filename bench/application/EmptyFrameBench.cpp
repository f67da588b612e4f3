// An empty frame of the application against the same frame hand-written with std::thread and
// std::condition_variable: two worlds (one active, one loading) with their frame tasks and the
// gates that order them, the world dispatch on 4 workers and three render tasks on a render
// thread. Both sides run their frames on a game thread of their own, started before the timing
// with all their other threads, and are handed one batch of frames per timed run.
#include "application/BaseGame.h"
#include "application/EngineCore.h"
#include "application/world/FrameGates.h"
#include "common/PairedRatio.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "tests/application/world/FakeWorld.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
constexpr uint32_t kWorkers = 4;
constexpr uint32_t kFramesPerRun = 200;

// What both sides count, compared once outside the timing. A frame ends only after its three
// render tasks, so whole frames are whole render work too.
struct FrameCounts
{
    uint64_t dispatches = 0;
    uint64_t worldFrames = 0;
    bool operator==(const FrameCounts&) const = default;
};

// Hands batches of frames to a side's game thread and waits for them.
class BatchHandoff
{
public:
    // Bench thread: runs `frames` frames on the game thread; false once the side has stopped.
    void Run(uint32_t frames)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_requested = frames;
        m_wake.notify_all();
        m_done.wait(lock, [&] { return m_requested == 0 || m_stop; });
    }
    // Also releases a Run whose side has ended (an application that could not start).
    void Stop()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_wake.notify_all();
        m_done.notify_all();
    }
    // Game thread, between frames: reports the finished batch and waits for the next one;
    // answers the batch size, 0 to stop.
    uint32_t NextBatch()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_running)
        {
            m_requested = 0;
            m_running = false;
            m_done.notify_all();
        }
        m_wake.wait(lock, [&] { return m_stop || m_requested != 0; });
        if (m_stop)
            return 0;
        m_running = true;
        return m_requested;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    uint32_t m_requested = 0;
    bool m_running = false;
    bool m_stop = false;
};

// ---- ours: the application's frame ----

class BenchGame final : public BaseGame
{
public:
    explicit BenchGame(BatchHandoff* handoff) : BaseGame(fArray<fStringA>()), m_handoff(handoff)
    {
        m_settings.workerLimit = kWorkers;
    }

    void* GetGameServices() override { return nullptr; }
    // The timed frames are the frame's own work: a headless window would otherwise hold each one
    // to the display's refresh, which the peer has no counterpart of.
    bool PacesHeadlessFrames() override { return false; }
    World* CreateWorld(const fStringA& name) override { return factory.CreateWorld(name); }
    void DestroyWorld(World* world) override { factory.DestroyWorld(world); }
    void RunWorldFrame(FrameGates& gates) override
    {
        ++dispatches;
        BaseGame::RunWorldFrame(gates);
    }

    void UpdateGameSpeed(float step, int64_t* stepNs) override
    {
        BaseGame::UpdateGameSpeed(step, stepNs);
        if (QuitState() != 0)
            return;
        if (!Ready())
        {
            Prepare();
            return;
        }
        if (m_framesLeft == 0)
            m_framesLeft = m_handoff->NextBatch();
        if (m_framesLeft == 0)
        {
            // The loading world is cancelled so that the quit can unload it.
            GetWorldManager()->CancelLoad("Loading");
            RequestQuit();
            return;
        }
        --m_framesLeft;
    }

    FrameCounts Counts() const
    {
        FrameCounts c;
        c.dispatches = dispatches;
        for (World* w : {GetWorldManager()->GetActiveWorld(), GetWorldManager()->PendingWorld()})
            c.worldFrames += w ? static_cast<FakeWorld*>(w)->frames.load() : 0;
        return c;
    }

    FakeWorldFactory factory;
    uint64_t dispatches = 0;

private:
    bool Ready() const
    {
        WorldManager* worlds = GetWorldManager();
        World* active = worlds->GetActiveWorld();
        return active && active->State() == kWorldActive && worlds->PendingWorld() && worlds->IsIdle() == false;
    }
    // One world loaded and made active, a second one loading for ever.
    void Prepare()
    {
        WorldManager& worlds = *GetWorldManager();
        if (!worlds.IsIdle())
            return;
        World* active = worlds.FindWorld("Active");
        if (!active)
        {
            factory.loadSteps = 1;
            worlds.LoadWorld("Active");
        }
        else if (active->State() == kWorldInactive)
            worlds.ActivateWorld(active, false);
        else if (active->State() == kWorldActive)
        {
            factory.loadSteps = 0xFFFFFFFFu;
            worlds.LoadWorld("Loading");
        }
    }

    BatchHandoff* m_handoff;
    uint32_t m_framesLeft = 0;
};

// ---- peer: the same frame with std::thread and std::condition_variable ----

class Gate
{
public:
    void Set(int value) { m_count = value; }
    void Add()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_count;
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (--m_count == 0)
            m_cv.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [&] { return m_count == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_count = 0;
};

// Threads started at construction serving one queue; a job is submitted under the lock with one
// notify, a batch under one lock with one notify_all.
class JobQueue
{
public:
    explicit JobQueue(uint32_t threads)
    {
        for (uint32_t i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { Serve(); });
    }
    ~JobQueue()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }
    void Submit(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_cv.notify_one();
    }
    void SubmitBatch(std::function<void()> a, std::function<void()> b)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(std::move(a));
            m_jobs.push_back(std::move(b));
        }
        m_cv.notify_all();
    }

private:
    void Serve()
    {
        for (;;)
        {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_cv.wait(lock, [&] { return m_stop || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_jobs;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

class PeerFrames
{
public:
    PeerFrames() : m_game([this] { GameThread(); }) {}
    ~PeerFrames()
    {
        m_handoff.Stop();
        m_game.join();
    }
    void Run(uint32_t frames) { m_handoff.Run(frames); }
    FrameCounts Counts() const
    {
        return FrameCounts{m_dispatches, m_worldFrames.load()};
    }

private:
    struct Frame
    {
        Gate gate[13];
        Gate w, s, r, c;
    };

    void GameThread()
    {
        for (uint32_t frames; (frames = m_handoff.NextBatch()) != 0;)
        {
            for (uint32_t i = 0; i < frames; ++i)
                RunFrame();
        }
    }

    // The active world waits for and completes the gates an activating or active world takes;
    // the loading world only gate 8.
    void ActiveWorld(Frame& f)
    {
        f.gate[0].Wait();
        f.gate[12].Open();
        f.gate[9].Open();
        f.gate[5].Wait();
        f.gate[10].Open();
        f.gate[2].Wait();
        f.gate[11].Open();
        LoadingWorld(f);
    }
    void LoadingWorld(Frame& f)
    {
        f.gate[1].Wait();
        f.gate[8].Open();
        f.gate[3].Wait();
        m_worldFrames.fetch_add(1, std::memory_order_relaxed);
    }

    void RunFrame()
    {
        Frame f;
        for (int i = 0; i < 7; ++i)
            f.gate[i].Set(1);
        f.gate[8].Set(2);
        for (int i = 9; i <= 12; ++i)
            f.gate[i].Set(1);
        ++m_dispatches;
        f.w.Set(1);
        m_workers.Submit([this, &f] {
            Gate worlds;
            worlds.Set(2);
            m_workers.SubmitBatch(
                [this, &f, &worlds] {
                    LoadingWorld(f);
                    worlds.Open();
                },
                [this, &f, &worlds] {
                    ActiveWorld(f);
                    worlds.Open();
                });
            worlds.Wait();
            f.w.Open();
        });
        f.s.Set(1);
        m_render.Submit([&f] { f.s.Open(); });
        f.s.Wait();
        f.gate[0].Open();
        f.gate[6].Open();
        f.gate[4].Open();
        f.r.Set(1);
        m_render.Submit([this, &f] {
            f.gate[12].Wait();
            f.r.Open();
        });
        f.gate[9].Wait();
        f.gate[5].Open();
        f.gate[10].Wait();
        f.gate[2].Open();
        f.r.Wait();
        f.gate[1].Open();
        f.gate[8].Wait();
        f.c.Set(1);
        m_render.Submit([&f] { f.c.Open(); });
        f.c.Wait();
        f.gate[11].Wait();
        f.gate[3].Open();
        f.w.Wait();
    }

    BatchHandoff m_handoff;
    JobQueue m_workers{kWorkers};
    JobQueue m_render{1};
    uint64_t m_dispatches = 0;
    std::atomic<uint64_t> m_worldFrames{0};
    std::thread m_game;
};

FrameCounts Difference(const FrameCounts& after, const FrameCounts& before)
{
    return FrameCounts{after.dispatches - before.dispatches, after.worldFrames - before.worldFrames};
}

KESTRO_BENCH_GROUP(EmptyFrame)
{
    EngineCore::Start();
    {
        BatchHandoff handoff;
        BenchGame* game = new BenchGame(&handoff);
        std::thread gameThread([game, &handoff] {
            game->RunLoop();
            handoff.Stop();
        });
        PeerFrames peer;

        // Once each, outside the timing: the same frames and world frames.
        handoff.Run(1);
        peer.Run(1);
        const FrameCounts ours0 = game->Counts();
        const FrameCounts peer0 = peer.Counts();
        handoff.Run(kFramesPerRun);
        peer.Run(kFramesPerRun);
        const FrameCounts ours = Difference(game->Counts(), ours0);
        const FrameCounts theirs = Difference(peer.Counts(), peer0);
        Bench::Check(ours == theirs && ours.dispatches == kFramesPerRun && ours.worldFrames == 2 * kFramesPerRun,
                     "the two sides ran different frames");

        Bench::Pair(
            "empty frame (two worlds, three render tasks, 4 workers) vs std::thread and std::condition_variable", 17.3,
            [&] { return Bench::WallTime([&] { handoff.Run(kFramesPerRun); }); },
            [&] { return Bench::WallTime([&] { peer.Run(kFramesPerRun); }); });

        handoff.Stop();
        gameThread.join();
        Bench::Check(game->QuitState() == 6, "the application did not quit");
        delete game;
    }
    EngineCore::Shutdown();
}
} // namespace
