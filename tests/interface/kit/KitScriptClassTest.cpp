// Script classes of kit movies: the loader's checks of class declarations, and a scenario movie
// whose classes make their objects' instances, step with the timeline and answer button presses.
#include "interface/kit/KitMovie.h"
#include "interface/kit/KitMovieDef.h"
#include "interface/kit/KitScriptState.h"
#include "interface/kit/KitValue.h"
#include "tools/kestro_archive/MovieContentWriter.h"

#include "core/tasks/TaskTestSupport.h"
#include "tests/support/CapturedLogLines.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Parses the text directly, without the content writer, so damaged declarations reach the loader
// as written. On refusal it returns null and sets the reason; otherwise the caller releases the
// definition. The name given here is the one that later log lines carry.
uikit::MovieDef* ParseClassMovie(const std::string& text, const char** reason)
{
    return uikit::MovieDef::Parse("TallyPanel", reinterpret_cast<const uint8_t*>(text.data()), text.size(), nullptr, reason);
}

// The scenario movie as the content writer packs it.
uikit::MovieDef* LoadTallyPanel()
{
    std::ifstream in(KESTRO_TEST_CLASS_MOVIE, std::ios::binary);
    std::stringstream source;
    source << in.rdbuf();
    std::vector<uint8_t> file;
    std::string error;
    EXPECT_TRUE(ArchiveWriter::PackMovieSource(source.str(), ".", file, error)) << error;
    const char* reason = nullptr;
    uikit::MovieDef* def = uikit::MovieDef::Parse("TallyPanel", file.data(), file.size(), nullptr, &reason);
    EXPECT_NE(def, nullptr) << (reason ? reason : "");
    return def;
}

// A number member of a root object (NaN when absent).
double ObjectNumber(uikit::Movie& movie, const char* object, const char* member)
{
    // Keeps the value of the member whose name matches. Used twice: first to find the object among
    // the root's members, then to find the number among the object's.
    struct Find final : uikit::MemberVisitor
    {
        const char* name;
        uikit::Value found;
        void Visit(const char* n, const uikit::Value& v) override
        {
            if (std::strcmp(n, name) == 0)
                found = v;
        }
    };
    uikit::Value root;
    movie.Scripts().GetGlobal("_root", &root);
    Find inRoot;
    inRoot.name = object;
    root.VisitMembers(inRoot);
    Find inObject;
    inObject.name = member;
    // Preset so that a member never visited reads as NaN. NaN equals nothing, so an absent member
    // fails every EXPECT_EQ and has to be asked for with std::isnan.
    inObject.found.SetNumber(__builtin_nan(""));
    inRoot.found.VisitMembers(inObject);
    return inObject.found.Type() == uikit::kValueNumber || inObject.found.Type() == uikit::kValueInt ? inObject.found.GetNumber()
                                                                                                    : __builtin_nan("");
}

// Searches the bytes of the last captured snapshot, so capture first. The string is built from a
// range and keeps zero bytes, which lets the search go past binary fields to later text.
bool SnapshotHolds(const uikit::Movie& movie, const char* text)
{
    const fArray<uint8_t>& s = movie.Snapshot();
    return std::string(s.begin(), s.end()).find(text) != std::string::npos;
}

// One frame at the movie's ten frames a second.
void StepFrame(uikit::Movie& movie)
{
    // The movie's heap has to belong to the calling thread before the movie runs. This matters
    // most when a movie is created on one thread and stepped on another.
    movie.GetHeap().AssignToCurrentThread();
    movie.Advance(0.1f, 0, false);
}
}  // namespace

TEST(KitScriptClass, DamagedClassDeclarationsAreRefusedWithTheirReason)
{
    // Declares two objects, so "ok" has index 0 and "other" index 1; the checks on the good movie
    // below rely on this order.
    const std::string head = "uimovie 1\nbutton ok 0 0 10 10 FFFFFF\nshape other 0 0 5 5 000000\n";
    const struct
    {
        const char* text;
        const char* reason;
    } cases[] = {
        {"class Tally ok\nfunction Tally:onPress() end\n", "a class without its end"},
        {"class Tally\nendclass\n", "a class declaration without its name and object"},
        {"class Tally ok extra\nendclass\n", "a class declaration without its name and object"},
        {"class 9Tally ok\nendclass\n", "a class declaration without its name and object"},
        {"class Tal-ly ok\nendclass\n", "a class declaration without its name and object"},
        {"class _root ok\nendclass\n", "a class named as the player's own globals"},
        {"class Tally missing\nendclass\n", "a class bound to no declared object"},
        {"class Tally ok\nendclass\nclass Tally other\nendclass\n", "two classes of one name"},
        {"class Tally ok\nendclass\nclass Other ok\nendclass\n", "a display object bound to two classes"},
    };
    for (const auto& c : cases)
    {
        const char* reason = nullptr;
        uikit::MovieDef* def = ParseClassMovie(head + c.text, &reason);
        EXPECT_EQ(def, nullptr) << c.text;
        EXPECT_STREQ(reason ? reason : "", c.reason) << c.text;
        if (def)
            def->Release();
    }
    // A class declared before its object is bound to nothing yet.
    const char* reason = nullptr;
    // The declarations are read in order, so the button on the following line comes too late for
    // the class.
    EXPECT_EQ(ParseClassMovie("uimovie 1\nclass Tally ok\nendclass\nbutton ok 0 0 10 10 FFFFFF\n", &reason), nullptr);
    EXPECT_STREQ(reason, "a class bound to no declared object");

    uikit::MovieDef* good = ParseClassMovie(head + "class Tally ok\nfunction Tally:onPress() end\nendclass\n", &reason);
    ASSERT_NE(good, nullptr) << reason;
    ASSERT_EQ(good->ClassCount(), 1u);
    EXPECT_EQ(good->ClassAt(0).object, 0u);
    EXPECT_EQ(good->ClassOf(0), &good->ClassAt(0));
    EXPECT_EQ(good->ClassOf(1), nullptr);
    good->Release();
}

// A class body the script machine refuses stops the movie, naming the movie and the line.
TEST(KitScriptClass, AClassThatFailsToRunStopsItsMovieNamingIt)
{
    const char* reason = nullptr;
    uikit::MovieDef* def = ParseClassMovie("uimovie 1\nbutton ok 0 0 10 10 FFFFFF\nclass Tally ok\n"
                                           "function Tally:onPress()\n  self.n = \nend\nendclass\n",
                                           &reason);
    ASSERT_NE(def, nullptr) << reason;
    // Must exist before Create is called, as that call writes the line.
    CapturedLogLines lines("its class Tally failed");
    EXPECT_EQ(uikit::Movie::Create(def, uikit::MovieMemoryParams(), false, nullptr), nullptr);
    ASSERT_EQ(lines.Lines().size(), 1u);
    EXPECT_NE(lines.Lines()[0].find("movie TallyPanel: "), std::string::npos) << lines.Lines()[0];
    EXPECT_NE(lines.Lines()[0].find("TallyPanel\"]:6:"), std::string::npos) << "the movie's own line: " << lines.Lines()[0];
    def->Release();
    // A refused creation must leave no half-made movie counted as live.
    EXPECT_EQ(uikit::Movie::LiveCount(), 0);
}

TEST(KitScriptClass, AScenarioMoviePlaysAsWritten)
{
    uikit::MovieDef* def = LoadTallyPanel();
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(def->ClassCount(), 2u);
    uikit::Movie* movie = uikit::Movie::Create(def, uikit::MovieMemoryParams(), false, nullptr);
    ASSERT_NE(movie, nullptr);
    uikit::Movie& m = *movie;

    // Before the timeline places the button it has no instance: a press finds no method.
    EXPECT_TRUE(m.MouseButton(100, 110, true));
    EXPECT_TRUE(std::isnan(ObjectNumber(m, "ok", "presses")));

    StepFrame(m);
    // Still zero, so the press sent before the button was placed was not saved up for the new
    // instance.
    EXPECT_EQ(ObjectNumber(m, "ok", "presses"), 0.0) << "placing the button made its instance";
    EXPECT_EQ(ObjectNumber(m, "ok", "frames"), 1.0);
    EXPECT_TRUE(std::isnan(ObjectNumber(m, "blink", "loads"))) << "the blinker is placed on frame 2";
    // An object with a class has the class table as its metatable and finds onPress through it,
    // not in its own table; an object without a class has no metatable.
    EXPECT_TRUE(m.Scripts().Run("assert(getmetatable(_root.ok) == Tally)\n"
                                "assert(getmetatable(_root.panel) == nil)\n"
                                "assert(_root.ok.label == 'Presses' and rawget(_root.ok, 'onPress') == nil)",
                                "check"));

    EXPECT_TRUE(m.MouseButton(100, 110, true));
    EXPECT_TRUE(m.MouseButton(100, 110, false));
    // A second point on the same button. Of the three calls on it two are presses and one is a
    // release, so the count below is 2.
    EXPECT_TRUE(m.MouseButton(150, 125, true));
    EXPECT_FALSE(m.MouseButton(10, 50, true)) << "the panel is no button";
    EXPECT_EQ(ObjectNumber(m, "ok", "presses"), 2.0);
    ASSERT_TRUE(m.CaptureSnapshot(nullptr));
    EXPECT_TRUE(SnapshotHolds(m, "Presses: 2"));
    EXPECT_FALSE(SnapshotHolds(m, "No presses"));
    EXPECT_FALSE(SnapshotHolds(m, "blink"));

    // Frames 2 and 3 show the blinker, which its class moves; frame 4 leaves it unmoved.
    for (uint32_t frame = 2; frame <= 4; ++frame)
    {
        StepFrame(m);
        EXPECT_EQ(m.CurrentFrame(), frame);
        ASSERT_TRUE(m.CaptureSnapshot(nullptr));
        EXPECT_EQ(SnapshotHolds(m, "blink"), frame != 4) << frame;
    }
    // Only the frames that show the blinker move it, so frame 4 leaves x at 190. After the loop,
    // frame 1 doesn't show it and frame 2 takes 5 off, giving 185: the position carries over
    // instead of starting again.
    EXPECT_EQ(ObjectNumber(m, "blink", "x"), 190.0);
    EXPECT_EQ(ObjectNumber(m, "blink", "loads"), 1.0);
    // The timeline loops; the blinker's instance lives on and is not made again.
    StepFrame(m);
    StepFrame(m);
    EXPECT_EQ(m.CurrentFrame(), 2u);
    EXPECT_EQ(ObjectNumber(m, "blink", "x"), 185.0);
    EXPECT_EQ(ObjectNumber(m, "blink", "loads"), 1.0);
    // One step before the loop, three inside it and two after make six. The last of them played
    // root frame 2, which lastFrame holds.
    EXPECT_EQ(ObjectNumber(m, "ok", "frames"), 6.0);
    EXPECT_EQ(ObjectNumber(m, "ok", "lastFrame"), 2.0);
    EXPECT_EQ(ObjectNumber(m, "ok", "colour"), double(0x55CC77));
    EXPECT_TRUE(m.Scripts().Run("assert(_root.seen == 2)", "check")) << "the root's frames run beside the classes'";
    // The star's three frames run beside the root's four: 1 2 3 1 2 3.
    EXPECT_TRUE(m.Scripts().Run("assert(_root.star.currentFrame == 3 and _root.star.x == 4 + 12)", "check"));
    ASSERT_TRUE(m.CaptureSnapshot(nullptr));
    EXPECT_TRUE(SnapshotHolds(m, "star.ray"));
    movie->Release();
    def->Release();
    EXPECT_EQ(uikit::Movie::LiveCount(), 0);
}

namespace
{
// One movie and the copies of its snapshots. Each run is handed to a single task, so its members
// need no lock.
struct TallyRun
{
    uikit::Movie* movie;
    std::vector<std::vector<uint8_t>> snapshots;
};

// Plays ten frames and keeps a snapshot of each. It runs as a task on any worker, so it touches
// only its own run and leaves all checking to the test.
void PlayTallyPanel(TallyRun& run)
{
    for (int step = 0; step < 10; ++step)
    {
        StepFrame(*run.movie);
        // True at steps 1, 4 and 7, which gives the three presses the test looks for in the last
        // snapshot. Step 0 has already placed the button, and pressing before the capture puts the
        // new count into the same step's snapshot.
        if (step % 3 == 1)
            run.movie->MouseButton(100, 110, true);
        run.movie->CaptureSnapshot(nullptr);
        // Copied out because the movie's own snapshot changes with later captures.
        run.snapshots.emplace_back(run.movie->Snapshot().begin(), run.movie->Snapshot().end());
    }
}
}  // namespace

TEST(KitScriptClass, TheScenarioGivesTheSameSnapshotsOnOneAndOnEightWorkers)
{
    uikit::MovieDef* def = LoadTallyPanel();
    ASSERT_NE(def, nullptr);
    std::vector<std::vector<std::vector<uint8_t>>> byWorkers;
    for (uint32_t workers : {1u, 8u})
    {
        // Sized once and never grown, so the pointers handed to the tasks stay valid.
        std::vector<TallyRun> runs(8);
        RunAsMainTask(workers, false, [&] {
            TaskRecord records[8];
            for (uint32_t i = 0; i < 8; ++i)
            {
                // All eight movies share one definition but have their own state. They are created
                // here on the main task and then stepped wherever the scheduler puts them.
                runs[i].movie = uikit::Movie::Create(def, uikit::MovieMemoryParams(), false, nullptr);
                records[i].userData = &runs[i];
                // Captures nothing, so it converts to a plain function pointer; the run travels
                // through userData.
                records[i].function = [](void* p) { PlayTallyPanel(*static_cast<TallyRun*>(p)); };
            }
            TaskCounter done;
            for (TaskRecord& r : records)
                TaskScheduler::Schedule(&r, &done);
            // The records and the counter live on this task's stack, so the wait must finish
            // before the lambda returns.
            TaskScheduler::WaitForCounter(&done);
        });
        for (TallyRun& r : runs)
        {
            EXPECT_EQ(r.snapshots, runs[0].snapshots);
            // A worker was the last to take this heap, so this thread takes it back before the
            // release.
            r.movie->GetHeap().AssignToCurrentThread();
            r.movie->Release();
        }
        // Run 0 can stand for all eight, as each was just compared with it. What remains is to
        // compare one worker with eight.
        byWorkers.push_back(runs[0].snapshots);
    }
    ASSERT_EQ(byWorkers.size(), 2u);
    EXPECT_EQ(byWorkers[0], byWorkers[1]);
    ASSERT_EQ(byWorkers[0].size(), 10u);
    const std::string last(byWorkers[0].back().begin(), byWorkers[0].back().end());
    EXPECT_NE(last.find("Presses: 3"), std::string::npos);
    // The definition is shared by both rounds, so it is released only after the last movie made
    // from it.
    def->Release();
}
