// Random edit sequences against a model of the open-state counters, with the path system's booth
// reports arriving from another thread while gates are placed and picked up.
#include "Src/Game/Rides/RideUndoOperations.h"
#include "tests/Src/Game/Rides/RideTestWorld.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

using namespace RideTest;
using Kestro::Undo::OperationComplete;

namespace
{
// What a ride's counters should follow from, kept as plain flags that the test sets itself after
// each step. A default value stands for no ride at all, so removal resets the whole struct.
struct RideModel
{
    bool exists = false;
    // False from the start of a move preview until its commit or cancel. The ride still exists
    // then, but its gates count for nothing.
    bool placed = false;
    bool entrance = false;
    bool exit = false;
    // Whether the last booth report joined the station. It outlives picking up a gate or the ride,
    // so an entrance placed again counts at once.
    bool booth = false;
};

// Runs one step and the frames its work takes.
template <typename Op>
void RunStep(RideWorld& w, Op step)
{
    // The step gets the view to signal completion, while the owner stays here to be polled. At
    // most four frames are spent waiting, and one more always runs so that work queued by the
    // completion itself is also seen.
    auto done = OperationComplete::Create();
    step(std::move(done.view));
    for (int i = 0; i < 4 && !done.owner.IsComplete(); ++i)
        w.Frame();
    w.Frame();
}

// Works out the counters from the model alone and compares them with the live state. The ASSERT
// leaves only this helper, so the caller has to check for failure itself.
void ExpectModel(RideWorld& w, const FlatRideEditToken& token, const RideModel& m, int sequence, int step)
{
    const EntityID ride = token.rideEntity;
    if (!m.exists)
    {
        // Removing a ride must also clear the entity in its token, because the same token is used
        // to add the ride again later in the sequence.
        EXPECT_EQ(ride, kNoEntity) << sequence << ":" << step;
        return;
    }
    const Game::Guests::AttractionOpenState* s = w.State(ride);
    ASSERT_NE(s, nullptr) << sequence << ":" << step;
    // An entrance needs its booth joined, an exit does not. With both gates placed and no booth
    // the expected counts are 0 entrances, 1 exit and 0 reasons, so the ride is closed.
    const int32_t entrances = m.placed && m.entrance && m.booth ? 1 : 0;
    const int32_t exits = m.placed && m.exit ? 1 : 0;
    // An unplaced ride holds exactly one reason, and the same number is expected in the no-open
    // and the no-guests counters.
    const int32_t reasons = m.placed ? 0 : 1;
    EXPECT_EQ(s->entranceCount.load(), entrances) << sequence << ":" << step;
    EXPECT_EQ(s->exitCount.load(), exits) << sequence << ":" << step;
    EXPECT_EQ(s->noOpenReasons.load(), reasons) << sequence << ":" << step;
    EXPECT_EQ(s->noGuestsReasons.load(), reasons) << sequence << ":" << step;
    EXPECT_EQ(w.openStates.IsOpen(ride), entrances > 0 && exits > 0 && reasons == 0) << sequence << ":" << step;
}

// The path system's thread: each burst flips a station's booth a number of times.
class BoothThread
{
public:
    BoothThread() : m_thread([this] { Run(); }) {}
    // The quit flag is set under the lock so that the thread cannot miss it between testing its
    // condition and going to sleep. The join comes after the lock is given up, since the thread
    // needs it to wake.
    ~BoothThread()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    // Starts a burst; Wait returns once it is over.
    void Start(RideWorld& w, EntityID station, bool booth, uint32_t flips)
    {
        // The whole job is written under the lock and marked pending last. There is room for one
        // job only, so each Start needs its Wait before the next.
        std::lock_guard<std::mutex> hold(m_lock);
        m_world = &w;
        m_station = station;
        m_booth = booth;
        m_flips = flips;
        m_pending = true;
        m_wake.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_done.wait(hold, [this] { return !m_pending; });
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;)
        {
            // The predicate covers spurious wakes and a job posted before the thread first gets
            // here. Quit is tested first, so a job still pending at that point is dropped.
            m_wake.wait(hold, [this] { return m_quit || m_pending; });
            if (m_quit)
                return;
            RideWorld* w = m_world;
            const EntityID station = m_station;
            bool booth = m_booth;
            const uint32_t flips = m_flips;
            // The burst runs without the lock, on copies of the job, so Start can return and the
            // test can move gates at the same time.
            hold.unlock();
            for (uint32_t i = 0; i < flips; ++i)
            {
                booth = !booth;
                w->BoothUpdate(station, 300, booth);
            }
            hold.lock();
            // Cleared only after the last flip and under the lock, so when Wait returns no booth
            // report is still under way.
            m_pending = false;
            m_done.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake, m_done;
    RideWorld* m_world = nullptr;
    EntityID m_station = 0;
    bool m_booth = false;
    uint32_t m_flips = 0;
    bool m_pending = false;
    bool m_quit = false;
    // Declared last because members are built in order: the thread starts running at once and uses
    // the lock, the conditions and the flags above.
    std::thread m_thread;
};
} // namespace

TEST(RideOpenStateModel, CountersFollowPlacedGatesBoothsAndUnplacedRides)
{
    // A fixed seed repeats the same choices on every run, so the sequence and step printed by a
    // failure can be reached again. The thread timing still varies.
    std::mt19937 random(20261230u);
    BoothThread paths;
    // One world for every sequence: each ends with its ride gone.
    RideWorld w;
    for (int sequence = 0; sequence < 1000; ++sequence)
    {
        FlatRideTokenRef token = RideWorld::MakeToken();
        // These handles keep both gate tokens at hand after a gate is taken off the ride, so that
        // the removal can be undone later.
        GateTokenRef in = token->entrance, out = token->exit;
        RideModel m;
        fRefHandle<MoveFlatRideOperation> preview;
        for (int step = 0; step < 12; ++step)
        {
            const uint32_t pick = random() % 7;
            if (!m.exists)
            {
                RunStep(w, [&](Kestro::Undo::CompletionView v) {
                    w.flatRides.AddRide(*token, At(float(step), 0.0f, 0.0f), 0, std::move(v));
                });
                // The model has no flag for a ride that was never opened. Opening it right after
                // the add leaves IsOpen to depend on the counters alone.
                w.openStates.OpenAttraction(token->rideEntity);
                m = RideModel{true, true, bool(token->entrance), bool(token->exit), false};
            }
            else if (pick == 0)
            {
                RunStep(w, [&](Kestro::Undo::CompletionView v) { w.flatRides.RemoveRide(*token, std::move(v)); });
                m = RideModel{};
                // A ride may be removed in the middle of a preview. The operation is dropped
                // without commit or cancel, as it has no ride left to place.
                preview.Release();
            }
            else if (pick == 1 && m.placed)
            {
                preview = new MoveFlatRideOperation(w.flatRides, *token);
                RunStep(w, [&](Kestro::Undo::CompletionView v) { preview->Preview(std::move(v)); });
                m.placed = false;
            }
            else if (pick == 1 && preview)
            {
                const bool commit = random() % 2 != 0;
                RunStep(w, [&](Kestro::Undo::CompletionView v) {
                    commit ? preview->CommitPreview(std::move(v)) : preview->CancelPreview(std::move(v));
                });
                preview.Release();
                m.placed = true;
            }
            else if (pick == 2 && m.placed)
            {
                fRefHandle<MoveFlatRideOperation> move(new MoveFlatRideOperation(w.flatRides, *token));
                // Doing and undoing a move both end with the ride placed, so the model stays as it
                // is and the counters must come back to the same values.
                RunStep(w, [&](Kestro::Undo::CompletionView v) { move->Do(std::move(v)); });
                if (random() % 2)
                    RunStep(w, [&](Kestro::Undo::CompletionView v) { move->Undo(std::move(v)); });
            }
            else if ((pick == 3 || pick == 4) && m.placed)
            {
                // A gate of a placed ride taken away or given back (its removal undone).
                GateTokenRef gate = pick == 3 ? in : out;
                bool& has = pick == 3 ? m.entrance : m.exit;
                fRefHandle<RemoveGateOperation> op(new RemoveGateOperation(w.stations, *token, *gate));
                RunStep(w, [&](Kestro::Undo::CompletionView v) {
                    // The undo is called on a newly built operation whose own Do has not run, so
                    // it has to work from the tokens.
                    has ? op->Do(std::move(v)) : op->Undo(std::move(v));
                });
                has = !has;
            }
            else
            {
                // The path system joins and parts the booth from another thread while a gate is
                // picked up and placed again on this one.
                const EntityID station = token->rideEntity;
                const uint32_t flips = 1 + random() % 9;
                // An odd number of flips inverts the booth, an even number leaves it. From false,
                // 3 flips report true, false, true and end at true; from true, 4 flips end at true
                // again.
                const bool last = (flips % 2 == 1) != m.booth;
                paths.Start(w, station, m.booth, flips);
                if (m.placed && token->entrance)
                    for (int i = 0; i < 3; ++i)
                    {
                        w.stations.PickUpGate(*token->entrance);
                        w.stations.PlaceGate(*token->entrance);
                    }
                // The counters may only be compared once the burst is over, and the world must not
                // be used up or destroyed while the other thread still calls into it.
                paths.Wait();
                m.booth = last;
            }
            ExpectModel(w, *token, m, sequence, step);
            // Stops at the first mismatch, as every later step would start from a state that no
            // longer agrees with the model.
            if (::testing::Test::HasFailure())
                return;
        }
        // The world is shared by all sequences, so a preview still open is cancelled before its
        // ride is removed. Otherwise its leftovers would show up in the next sequence.
        if (preview && !m.placed)
            RunStep(w, [&](Kestro::Undo::CompletionView v) { preview->CancelPreview(std::move(v)); });
        if (m.exists)
            RunStep(w, [&](Kestro::Undo::CompletionView v) { w.flatRides.RemoveRide(*token, std::move(v)); });
        ASSERT_TRUE(w.world.entities.empty()) << sequence << " " << (w.world.entities.empty() ? "" : w.world.entities.begin()->second.prefab) << " parent " << (w.world.entities.empty() ? 0 : w.world.entities.begin()->second.parent);
    }
}
