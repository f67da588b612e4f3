// The movie instance wrapper over kit movies: its set-up of the kit movie, advance rules, size,
// values and calls between the game and a movie's script, and movies advanced side by side on
// the task workers.
#include "interface/kit/KitMovie.h"
#include "interface/kit/KitMovieDef.h"
#include "interface/kit/KitScriptState.h"
#include "interface/kit/KitValue.h"
#include "interface/movies/MovieInstance.h"
#include "interface/movies/UIDataValue.h"

#include "core/tasks/TaskTestSupport.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// A movie whose root script counts its frames, calls the game back through a native function
// when it reaches a frame, and offers methods the game calls.
const char kScriptedMovie[] = "uimovie 1\n"
                              "stage 320 200\n"
                              "rate 10\n"
                              "frames 4\n"
                              "script\n"
                              "_root.frames = 0\n"
                              "_root.seen = {}\n"
                              "function _root:onEnterFrame(frame)\n"
                              "  self.frames = self.frames + 1\n"
                              "  self.seen[#self.seen + 1] = frame\n"
                              "  if frame == 3 and self.callGame then self.callGame('reached', frame) end\n"
                              "end\n"
                              "function _root:sum(a, b) return a + b end\n"
                              "function _root:describe(o) return o.style .. ':' .. tostring(o.scale) end\n"
                              "endscript\n";

// A parse failure is recorded with the parser's reason but does not stop the test, so null can
// come back. The caller owns the reference it gets and gives it up with Release().
uikit::MovieDef* ParseMovie(const char* text)
{
    const char* reason = nullptr;
    uikit::MovieDef* def = uikit::MovieDef::Parse("Scripted", reinterpret_cast<const uint8_t*>(text), std::strlen(text),
                                                  nullptr, &reason);
    EXPECT_NE(def, nullptr) << (reason ? reason : "");
    return def;
}

// The caller deletes the returned instance. The fixed arguments reappear in the construction test
// as a 640 by 480 viewport, priority 3 and scale 1.5, so a change here has to be matched there.
movies::MovieInstance* MakeInstance(uikit::MovieDef* def, bool alphaComposite = false)
{
    uikit::Movie* kit = uikit::Movie::Create(def, uikit::MovieMemoryParams(), false, nullptr);
    EXPECT_NE(kit, nullptr);
    return new movies::MovieInstance(kit, nullptr, nullptr, nullptr, 640, 480, 3, 1.5f, 0.25f, true, alphaComposite,
                                     nullptr);
}

// Records the game calls a movie makes.
struct GameCalls final : uikit::FunctionHandler
{
    // Both records accumulate instead of being overwritten, so a repeated call shows up: two calls
    // with ('reached', 3) would leave "reachedreached" and 6. A missing name adds "?", and a
    // missing frame adds -1.
    void Call(const uikit::FunctionCall& call) override
    {
        names += call.argCount > 0 && call.args[0].GetString() ? call.args[0].GetString() : "?";
        frames += call.argCount > 1 ? int(call.args[1].GetNumber()) : -1;
        call.result->SetBoolean(true);
    }
    std::string names;
    int frames = 0;
};

// Gives the tests a symbol table, an interface value pool and a parsed copy of the scripted movie.
// The live counts checked at the end mean a test must delete its instances and drop its interface
// values before it returns.
class MovieInstanceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        ASSERT_TRUE(UIDataValue::CreatePool());
        def = ParseMovie(kScriptedMovie);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when an ASSERT in SetUp has failed, and def is still null
        // if that happened before the parse.
        if (def)
            def->Release();
        EXPECT_EQ(uikit::Movie::LiveCount(), 0);
        EXPECT_EQ(UIDataValue::LiveCount(), 0);
        SymbolTable::ReleaseGlobal();
    }
    // Finds a member of the script's _root by visiting its members and comparing names. It returns
    // -1 when there is no match, which cannot be mistaken for a frame counter that starts at 0.
    // The reference to _root ends with this call, while the movie is still alive.
    double RootNumber(movies::MovieInstance& m, const char* member)
    {
        uikit::Value root, v;
        m.Kit()->Scripts().GetGlobal("_root", &root);
        struct Find final : uikit::MemberVisitor
        {
            const char* name;
            double value = -1;
            void Visit(const char* n, const uikit::Value& v) override
            {
                if (std::strcmp(n, name) == 0)
                    value = v.GetNumber();
            }
        } find;
        find.name = member;
        root.VisitMembers(find);
        return find.value;
    }

    uikit::MovieDef* def = nullptr;
};
}  // namespace

TEST_F(MovieInstanceTest, ConstructionSetsUpTheKitMovie)
{
    for (bool alpha : {false, true})
    {
        movies::MovieInstance* m = MakeInstance(def, alpha);
        uikit::Viewport v;
        m->Kit()->GetViewport(&v);
        EXPECT_EQ(m->Kit()->BackgroundColor(), 0xFF000000u);
        EXPECT_EQ(v.left, 0);
        EXPECT_EQ(v.width, 640);
        EXPECT_EQ(v.bufferHeight, 480);
        // Masks out the single bit that follows alphaComposite, so other viewport flags can change
        // without failing this check.
        EXPECT_EQ(v.flags & 2u, alpha ? 2u : 0u);
        EXPECT_EQ(m->Kit()->ViewScaleMode(), uint32_t(uikit::kScaleExactFit));
        EXPECT_EQ(m->Kit()->ViewAlignment(), 0u);
        EXPECT_EQ(m->Priority(), 3);
        EXPECT_FLOAT_EQ(m->Scale(), 1.5f);
        // EXPECT_STREQ tells a null pointer from an empty string, so an unnamed movie has to
        // return "" here.
        EXPECT_STREQ(m->MovieName(), "");
        EXPECT_EQ(m->Definition(), nullptr);
        EXPECT_FALSE(m->Advanced());
        delete m;
    }
}

TEST_F(MovieInstanceTest, AdvanceNeedsAStartedUnpausedMovieAndPlaysFramesAtTheRate)
{
    movies::MovieInstance* m = MakeInstance(def);
    // Time passed to a movie that has not been started plays no frames.
    m->Advance(1.0f, 2);
    EXPECT_FALSE(m->Advanced());
    EXPECT_EQ(m->Kit()->FramesPlayed(), 0u);
    m->SetStarted(true);
    m->SetPaused(true);
    // Started but paused: this second is dropped too, since the next advance plays two frames and
    // not a backlog.
    m->Advance(1.0f, 2);
    EXPECT_FALSE(m->Advanced());
    m->SetPaused(false);
    // Ten frames a second: 0.25 s plays two, and a second is capped at 1 + 2 catch-up frames.
    m->Advance(0.25f, 2);
    EXPECT_TRUE(m->Advanced());
    EXPECT_EQ(m->Kit()->FramesPlayed(), 2u);
    m->Advance(1.0f, 2);
    // Two frames so far plus the capped three make five, although a whole second at this rate
    // would be ten.
    EXPECT_EQ(m->Kit()->FramesPlayed(), 5u);
    // The five frames run 1, 2, 3, 4, 1.
    EXPECT_EQ(m->Kit()->CurrentFrame(), 1u) << "the four-frame timeline loops";
    // The script's own count matches the kit's, so onEnterFrame ran once per played frame,
    // including the catch-up frames.
    EXPECT_EQ(RootNumber(*m, "frames"), 5.0);
    // Snapshot() on the instance tells whether the latest capture found a change, so the first
    // capture after playing gives true and an immediate second one gives false.
    m->CaptureFrame();
    EXPECT_TRUE(m->Snapshot());
    m->CaptureFrame();
    EXPECT_FALSE(m->Snapshot()) << "nothing changed since the last snapshot";

    // A size change keeps an origin the kit viewport already had.
    uikit::Viewport v;
    m->Kit()->GetViewport(&v);
    // Construction leaves the origin at 0, so a non-zero origin is needed to tell keeping it from
    // resetting it.
    v.left = 7;
    v.top = 9;
    m->Kit()->SetViewport(v);
    m->SetSize(800, 600);
    m->Kit()->GetViewport(&v);
    EXPECT_EQ(v.left, 7);
    EXPECT_EQ(v.top, 9);
    EXPECT_EQ(v.width, 800);
    EXPECT_EQ(m->Width(), 800);
    EXPECT_FALSE(m->HitTest(10, 10)) << "a movie without display objects has nothing to hit";
    delete m;
}

TEST_F(MovieInstanceTest, TheGameAndTheMoviesScriptCallEachOther)
{
    movies::MovieInstance* m = MakeInstance(def);
    GameCalls game;
    uikit::Value callGame, root, empty, result, args[2];
    // The function value calls back into game, which lives on this stack frame and therefore has
    // to outlast the movie. The instance is deleted at the end of the test, before game goes away.
    ASSERT_TRUE(m->CreateFunctionValue(&callGame, &game, nullptr));
    m->Kit()->Scripts().GetGlobal("_root", &root);
    // Has to happen before the advance, because the script tests self.callGame on frame 3 and
    // quietly skips the call when it is absent.
    root.SetMember("callGame", callGame);
    m->SetStarted(true);
    // 0.35 s at ten frames a second is three whole frames, below the cap of 1 + 3, so the timeline
    // reaches frame 3 exactly once.
    m->Advance(0.35f, 3);
    EXPECT_EQ(game.names, "reached");
    EXPECT_EQ(game.frames, 3);

    args[0].SetNumber(2);
    args[1].SetInt(5);
    ASSERT_TRUE(m->InvokeMethod(root, "sum", &result, args, 2));
    EXPECT_EQ(result.GetNumber(), 7.0);
    // A missing method is reported through the return value.
    EXPECT_FALSE(m->InvokeMethod(root, "noSuchMethod", &result, nullptr, 0));
    // With a count of 0 the handler reads no arguments and appends "?" and -1, leaving "reached?"
    // and 2. That is why the recorded calls are checked before this point.
    EXPECT_TRUE(m->InvokeFunction(callGame, args, 0));

    // A null source text still gives a value of string type, holding "".
    ASSERT_TRUE(m->CreateStringValue(&empty, nullptr));
    EXPECT_EQ(empty.Type(), uikit::kValueString);
    EXPECT_STREQ(empty.GetString(), "");

    // Interface values cross into the movie and its script reads them.
    UIDataValueRef options = UIDataValue::CreateObject();
    UIDataValue::SetMember(options, "style", UIDataValue::CreateString("lightStyle"));
    UIDataValue::SetMember(options, "scale", UIDataValue::CreateFloat(1.5f));
    uikit::Value kitOptions;
    m->ToKitValue(&kitOptions, options);
    // Dropping the interface object before the script runs shows that the converted value does not
    // depend on it.
    options.Reset();
    ASSERT_TRUE(m->InvokeMethod(root, "describe", &result, &kitOptions, 1));
    // 1.5 is exact in binary, so going from float to the script's number adds no stray digits to
    // the text.
    EXPECT_STREQ(result.GetString(), "lightStyle:1.5");
    // A string handed over outlives the interface value it came from.
    uikit::Value text;
    m->ToKitValue(&text, UIDataValue::CreateString("kept"));
    EXPECT_STREQ(text.GetString(), "kept");

    // The movie calls the game through its external interface.
    struct Game final : uikit::ExternalInterface
    {
        // Logs "method/count", followed by ":" and the first argument if there is one. That
        // argument has to be a string, since std::string cannot be built from a null pointer. A
        // call without arguments, such as 'Ready', leaves args unread and logs "Ready/0".
        void Callback(uikit::Movie&, const char* method, const uikit::Value* args, uint32_t count, uikit::Value* result) override
        {
            calls += std::string(method) + "/" + std::to_string(count) + (count ? ":" + std::string(args[0].GetString()) : "");
            // This becomes the return value of ExternalInterface.call, which the script below
            // asserts to be 42.
            result->SetNumber(42);
        }
        std::string calls;
    } external;
    m->Kit()->SetExternalInterface(&external);
    EXPECT_TRUE(m->Kit()->Scripts().Run("answer = ExternalInterface.call('SendEventToGame', 'opened')\n"
                                        "assert(answer == 42)\n"
                                        "ExternalInterface.call('Ready')",
                                        "external"));
    EXPECT_EQ(external.calls, "SendEventToGame/1:openedReady/0");

    // These values can refer to the movie's script state, and their destructors would run only
    // after the delete below, so they are cleared first. args holds plain numbers and needs no
    // clearing.
    for (uikit::Value* v : {&callGame, &root, &empty, &result, &kitOptions, &text})
        v->Clear();
    delete m;
}

// Eight movies advance at once on the workers, each in its own script state; a ninth is advanced
// by several fibers together, which its lock serialises.
TEST_F(MovieInstanceTest, MoviesAdvanceSideBySideFromSeveralThreads)
{
#if defined(KESTRO_TSAN)
    constexpr int kSteps = 40;
#else
    constexpr int kSteps = 200;
#endif
    // The body runs as a task on four workers, because it schedules and waits for other tasks.
    RunAsMainTask(4, false, [&] {
        struct Job
        {
            movies::MovieInstance* movie;
            int steps;
        } jobs[12];
        movies::MovieInstance* shared = MakeInstance(def);
        shared->SetStarted(true);
        for (int i = 0; i < 12; ++i)
        {
            // Jobs 0 to 7 get a movie of their own, while jobs 8 to 11 all point to the shared
            // one.
            jobs[i].movie = i < 8 ? MakeInstance(def) : shared;
            jobs[i].movie->SetStarted(true);
            jobs[i].steps = kSteps;
        }
        TaskRecord records[12];
        for (int i = 0; i < 12; ++i)
        {
            records[i].userData = &jobs[i];
            // A lambda without captures converts to a plain function pointer, so the job travels
            // through userData. The jobs and records are locals, so they must stay in scope until
            // the wait below has returned.
            records[i].function = [](void* p) {
                auto* j = static_cast<Job*>(p);
                for (int s = 0; s < j->steps; ++s)
                {
                    // One frame period with no catch-up allowed, so a call plays one frame and the
                    // totals below can be exact.
                    j->movie->Advance(0.1f, 0);
                    // Yields at steps 0, 16, 32 and so on, between advances, which lets the fibers
                    // on the shared movie interleave.
                    if (s % 16 == 0)
                        TaskScheduler::Yield();
                }
            };
        }
        TaskCounter done;
        for (TaskRecord& r : records)
            TaskScheduler::Schedule(&r, &done);
        // The frame counts are read and the movies deleted only after all twelve jobs have
        // finished.
        TaskScheduler::WaitForCounter(&done);
        for (int i = 0; i < 8; ++i)
        {
            EXPECT_EQ(jobs[i].movie->Kit()->FramesPlayed(), uint32_t(kSteps));
            EXPECT_EQ(RootNumber(*jobs[i].movie, "frames"), double(kSteps));
            delete jobs[i].movie;
        }
        // Four jobs of kSteps each, so 800 frames for 200 steps. A lost update would leave the
        // kit's count or the script's count short.
        EXPECT_EQ(shared->Kit()->FramesPlayed(), uint32_t(4 * kSteps));
        EXPECT_EQ(RootNumber(*shared, "frames"), double(4 * kSteps));
        delete shared;
    });
}

namespace
{
// A menu: a panel, a title text field, a button whose presses a script class counts, and a badge
// shown on frames 2 to 3 only; each frame the class moves the panel.
const char kMenuMovie[] = "uimovie 1\n"
                          "stage 200 120\n"
                          "rate 20\n"
                          "frames 4\n"
                          "shape panel 0 0 200 120 203040\n"
                          "text title 10 8 180 20 \"DejaVu Sans\" 14 FFFFFF Park menu\n"
                          "button ok 60 80 80 24 33AA55\n"
                          "shape badge 170 8 20 20 FF0000\n"
                          "place badge 2 3\n"
                          "script\n"
                          "Counter = {}\n"
                          "Counter.__index = Counter\n"
                          "function Counter.new(label) return setmetatable({label = label, n = 0}, Counter) end\n"
                          "function Counter:bump() self.n = self.n + 1; return self.label .. ' ' .. self.n end\n"
                          "local presses = Counter.new('pressed')\n"
                          "function _root.ok:onPress() _root.title.text = presses:bump() end\n"
                          "function _root:onEnterFrame(frame) self.panel.x = self.panel.x + 1 end\n"
                          "endscript\n";

// One movie's playthrough with a copy of the snapshot bytes per step. The movie is a plain pointer
// that the test creates and deletes.
struct SnapshotRun
{
    movies::MovieInstance* movie;
    std::vector<std::vector<uint8_t>> snapshots;
};

// Twelve steps of 0.05 s at twenty frames a second play one frame each, three rounds of the
// four-frame timeline. The presses at steps 3 and 7 both fall on frame 4, so the title becomes
// "pressed 1" and later "pressed 2".
void PlayMenu(SnapshotRun& run)
{
    for (int step = 0; step < 12; ++step)
    {
        run.movie->Advance(0.05f, 0);
        if (step == 3 || step == 7)
        {
            // The button spans x 60 to 140 and y 80 to 104, so this point is inside it.
            run.movie->Kit()->MouseButton(70, 90, true);
            run.movie->Kit()->MouseButton(70, 90, false);
        }
        run.movie->CaptureFrame();
        const fArray<uint8_t>& s = run.movie->Kit()->Snapshot();
        // Snapshot() returns a reference to the movie's buffer, so the bytes are copied before a
        // later capture can change it.
        run.snapshots.emplace_back(s.begin(), s.end());
    }
}
}  // namespace

TEST_F(MovieInstanceTest, AScriptedMenuPlaysAsWritten)
{
    uikit::MovieDef* menu = ParseMovie(kMenuMovie);
    ASSERT_NE(menu, nullptr);
    // Counts what the movie declares, so the badge is included although frame 1 does not show it.
    ASSERT_EQ(menu->DisplayObjectCount(), 4u);
    movies::MovieInstance* m = MakeInstance(menu);
    m->SetStarted(true);
    // Frame 1: panel, title, button; the badge waits for frame 2.
    m->Advance(0.05f, 0);
    EXPECT_TRUE(m->HitTest(75, 90));
    EXPECT_TRUE(m->HitTest(180, 15)) << "the panel under the hidden badge";
    m->CaptureFrame();
    // Counts objects by walking the bytes: a 4-byte header, then per object one byte, a 4-byte
    // name length, the name, 20 fixed bytes, a 4-byte text length and the text. A 5-byte name with
    // no text takes 1 + 4 + 5 + 20 + 4 = 34 bytes, so the next object would start at 38. A change
    // to the snapshot layout must be repeated here.
    const auto objectsIn = [](const fArray<uint8_t>& snapshot) {
        uint32_t count = 0;
        for (uint64_t at = 4; at < snapshot.Count(); ++count)
        {
            uint32_t nameBytes = 0, textBytes = 0;
            // Names and texts of any length leave the length fields unaligned, hence the copy
            // instead of a cast.
            std::memcpy(&nameBytes, &snapshot[at + 1], 4);
            at += 1 + 4 + nameBytes + 20;
            std::memcpy(&textBytes, &snapshot[at], 4);
            at += 4 + textBytes;
        }
        return count;
    };
    EXPECT_EQ(objectsIn(m->Kit()->Snapshot()), 3u);
    m->Advance(0.05f, 0);
    m->CaptureFrame();
    EXPECT_EQ(objectsIn(m->Kit()->Snapshot()), 4u) << "frame 2 shows the badge";
    EXPECT_FALSE(m->Kit()->MouseButton(5, 5, true)) << "the panel is no button";
    EXPECT_TRUE(m->Kit()->MouseButton(70, 90, true));
    // A second press without a release in between still counts, which gives the "pressed 2"
    // expected below.
    EXPECT_TRUE(m->Kit()->MouseButton(70, 90, true));
    uikit::Value root;
    m->Kit()->Scripts().GetGlobal("_root", &root);
    // No frame is played after the presses, so the new title has to reach the snapshot from the
    // mouse handling alone.
    m->CaptureFrame();
    const fArray<uint8_t>& snapshot = m->Kit()->Snapshot();
    // Built from a byte range, so zero bytes in the snapshot do not cut the search short.
    const std::string bytes(snapshot.begin(), snapshot.end());
    EXPECT_NE(bytes.find("pressed 2"), std::string::npos) << "the class counted both presses into the title";
    EXPECT_EQ(bytes.find("Park menu"), std::string::npos);
    root.Clear();
    delete m;
    menu->Release();
}

// The same menu played by eight movies on one worker and on eight gives the same snapshots.
TEST_F(MovieInstanceTest, SnapshotsAreTheSameOnOneAndOnEightWorkersFromSeveralThreads)
{
    uikit::MovieDef* menu = ParseMovie(kMenuMovie);
    ASSERT_NE(menu, nullptr);
    // Indexed by worker count, then step, then byte.
    std::vector<std::vector<std::vector<uint8_t>>> byWorkers;
    for (uint32_t workers : {1u, 8u})
    {
        // Sized once and kept outside the task, so the pointers in the task records stay valid and
        // the snapshots survive the run.
        std::vector<SnapshotRun> runs(8);
        RunAsMainTask(workers, false, [&] {
            TaskRecord records[8];
            for (uint32_t i = 0; i < 8; ++i)
            {
                runs[i].movie = MakeInstance(menu);
                runs[i].movie->SetStarted(true);
                records[i].userData = &runs[i];
                records[i].function = [](void* p) { PlayMenu(*static_cast<SnapshotRun*>(p)); };
            }
            TaskCounter done;
            for (TaskRecord& r : records)
                TaskScheduler::Schedule(&r, &done);
            TaskScheduler::WaitForCounter(&done);
        });
        for (SnapshotRun& r : runs)
        {
            // All eight movies must agree within a run, so keeping the first one's snapshots is
            // enough for the comparison between worker counts.
            EXPECT_EQ(r.snapshots, runs[0].snapshots);
            delete r.movie;
        }
        byWorkers.push_back(runs[0].snapshots);
    }
    ASSERT_EQ(byWorkers.size(), 2u);
    EXPECT_EQ(byWorkers[0], byWorkers[1]);
    // Empty results would also compare equal, so this confirms that all twelve steps were
    // recorded.
    EXPECT_EQ(byWorkers[0].size(), 12u);
    menu->Release();
}
