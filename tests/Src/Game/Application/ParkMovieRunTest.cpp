// The long movie run ends as a fault, with a line naming the movie's file, when the movie cannot
// be opened, opens and then shows no new picture for the bounded time (drawing its last picture
// again is no progress), or cannot be decoded further, instead of waiting for ever.
#include "Src/Game/Application/ParkMovieRun.h"
#include "tests/support/CapturedLogLines.h"
#include "kestro/src/core/movie/f3dRecordingMovieDevice.h"
#include "kestro/src/core/movie/fMovie.h"
#include "kestro/src/core/movie/fMovieVideoSource.h"
#include "kestro/src/core/movie/fMovieVolume.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Opens (or refuses to) and then never becomes usable: no frame is ever offered.
class SilentMovieSource final : public fMovieVideoSource
{
public:
    SilentMovieSource(const fStringA& path, f3dMovieDevice* device, bool opens)
        : fMovieVideoSource(path, device, new fMovieVolume), m_opens(opens)
    {
    }
    bool Open() override
    {
        if (m_opens)
            SetState(kOpened);
        return m_opens;
    }
    int64_t GetPosition() override { return 0; }
    bool Close() override
    {
        SetState(kClosed);
        return true;
    }
    bool RequestStop() override { return true; }
    bool Run() override { return true; }
    bool Pause() override { return true; }
    bool Stop() override { return true; }

protected:
    void ProcessEvents() override {}

private:
    bool m_opens;
};

class OneMovie final : public FMVDescResolver
{
public:
    OneMovie()
    {
        desc.record.fileName = "Movies\\ParkLoop.mkv";
        desc.record.flags = FMVDescFlags::kFile;
    }
    const FMVDesc* Resolve(void*, const fStringA& name) override
    {
        return std::strcmp(name.CStr(), "ParkLoop:fmvdesc") == 0 ? &desc : nullptr;
    }
    FMVDesc desc;
};

// Plays and hands over one picture, then draws it again for ever (a stream whose time stamps jump
// far ahead), or fails after a few pictures (a stream that cannot be decoded further).
class StuckMovieSource final : public fMovieVideoSource
{
public:
    StuckMovieSource(const fStringA& path, f3dMovieDevice* device, bool fails)
        : fMovieVideoSource(path, device, new fMovieVolume), m_fails(fails)
    {
        for (fMovieFrameSet& set : m_sets)
        {
            // A written plane makes the set a filled one.
            set.Create(device, 16, 16, 8, 8);
            uint8_t* bytes = nullptr;
            uint32_t pitch = 0;
            if (device->Lock(set.y, &bytes, &pitch))
                device->Unlock(set.y);
        }
    }
    ~StuckMovieSource() override
    {
        m_sets[0].Destroy(m_device);
        m_sets[1].Destroy(m_device);
    }
    bool Open() override
    {
        SetState(kReady);
        return true;
    }
    fMovieFrameSet* GetFrame() override
    {
        // The failing stream hands over new pictures (alternating sets) until it fails.
        if (m_fails && ++m_taken == 20)
            SetState(kFailed);
        return &m_sets[m_fails ? m_taken % 2 : 0];
    }
    int64_t GetPosition() override { return 0; }
    bool Close() override
    {
        SetState(kClosed);
        return true;
    }
    bool RequestStop() override { return true; }
    bool Run() override
    {
        if (GetState() != kFailed)
            SetState(kPlaying);
        return true;
    }
    bool Pause() override { return true; }
    bool Stop() override { return true; }

protected:
    void ProcessEvents() override {}

private:
    fMovieFrameSet m_sets[2];
    bool m_fails;
    uint32_t m_taken = 0;
};

bool g_stuckSourceFails = false;
fMovieVideoSource* MakeStuckSource(void*, const fStringA& path, f3dMovieDevice* device)
{
    return new StuckMovieSource(path, device, g_stuckSourceFails);
}

bool g_sourceOpens = true;
fMovieVideoSource* MakeSilentSource(void*, const fStringA& path, f3dMovieDevice* device)
{
    return new SilentMovieSource(path, device, g_sourceOpens);
}

// A run of 2,000 frames over the player with sources from `factory`, in game frames of a tenth of
// a second (the bound is ten seconds and sixty frames): the steps it took to fail, or 1,000 when
// it did not (a failure of the test).
int StepsUntilTheRunEnds(fMovie& player, fMovie::SourceFactory factory)
{
    player.SetupRendering();
    player.SetSourceFactory(factory, nullptr);
    ParkMovieRun run(2000);
    ParkMovieRun::Outcome outcome = ParkMovieRun::Outcome::kRunning;
    int64_t now = 1'000'000'000;
    int steps = 0;
    for (; steps < 1000 && outcome == ParkMovieRun::Outcome::kRunning; ++steps, now += 100'000'000)
    {
        outcome = run.Step(player, now);
        player.FrameStep();
        player.OfferFrame();
        player.RenderStep();
    }
    EXPECT_EQ(outcome, ParkMovieRun::Outcome::kFailed);
    return steps;
}
} // namespace

TEST(ParkMovieRun, AMovieThatOpensButNeverDrawsFailsAfterItsBound)
{
    for (bool opens : {true, false})
    {
        SCOPED_TRACE(opens ? "opens" : "cannot be opened");
        g_sourceOpens = opens;
        f3dRecordingMovieDevice device;
        OneMovie descriptions;
        fMovie player(&device, &descriptions);
        CapturedLogLines movieRun("Movie run:");
        const int steps = StepsUntilTheRunEnds(player, &MakeSilentSource);
        if (opens)
        {
            // Not before ten seconds without a frame.
            EXPECT_GE(steps, 100);
            EXPECT_LE(steps, 110);
        }
        ASSERT_FALSE(movieRun.Lines().empty());
        EXPECT_NE(movieRun.Lines().back().find("movies\\parkloop.mkv"), std::string::npos) << movieRun.Lines().back();
        EXPECT_NE(movieRun.Lines().back().find(opens ? "drew no new picture for" : "without drawing a frame"), std::string::npos)
            << movieRun.Lines().back();
    }
}

// A play that draws its one picture again and again makes no progress: the run fails after the
// bound with a line naming the movie; a stream that cannot be decoded further fails it at once.
TEST(ParkMovieRun, AMovieStuckOnItsLastPictureOrUndecodableFailsTheRun)
{
    for (bool fails : {false, true})
    {
        SCOPED_TRACE(fails ? "cannot be decoded further" : "stuck on its picture");
        g_stuckSourceFails = fails;
        f3dRecordingMovieDevice device;
        OneMovie descriptions;
        fMovie player(&device, &descriptions);
        CapturedLogLines movieRun("Movie run:");
        const int steps = StepsUntilTheRunEnds(player, &MakeStuckSource);
        EXPECT_GT(player.FramesDrawn(), 10u) << "the player drew all along";
        if (fails)
        {
            EXPECT_LT(steps, 40);
        }
        else
        {
            EXPECT_EQ(player.NewPictures(), 1u);
            EXPECT_GE(steps, 100);
            EXPECT_LE(steps, 110);
        }
        ASSERT_FALSE(movieRun.Lines().empty());
        EXPECT_NE(movieRun.Lines().back().find("movies\\parkloop.mkv"), std::string::npos) << movieRun.Lines().back();
        EXPECT_NE(movieRun.Lines().back().find(fails ? "cannot be decoded further" : "drew no new picture for"), std::string::npos)
            << movieRun.Lines().back();
    }
}
