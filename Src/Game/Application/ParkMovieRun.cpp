// The long movie run and its memory samples.
#include "Src/Game/Application/ParkMovieRun.h"
#include "Src/Game/Application/RunCountVariable.h"

#include "Src/Game/GameLog.h"
#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/memory/fMemorySystem.h"
#include "kestro/src/core/movie/fMovie.h"
#include "kestro/src/core/time/fTime.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <unistd.h>

uint64_t ParkMovieRun::RequestedFrames()
{
    return ReadRunCountVariable("QLM_MOVIE_FRAMES", kMovieFramesRunLimit).value;
}

ParkMovieRun::Sample ParkMovieRun::TakeSample()
{
    Sample s{};
    if (fMemorySystem* memory = fMemorySystem::Get())
        if (fHeap* heap = memory->DefaultHeap())
            s.engineHeapBytes = heap->CurrentBytes();
    // The decoders' own allocations come from the C library's heap, not the engine's.
    const struct mallinfo2 info = mallinfo2();
    s.cHeapBytes = info.uordblks + info.hblkhd;
    if (FILE* statm = std::fopen("/proc/self/statm", "r"))
    {
        unsigned long long size = 0, resident = 0;
        if (std::fscanf(statm, "%llu %llu", &size, &resident) == 2)
            s.residentKiB = resident * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE)) / 1024;
        std::fclose(statm);
    }
    return s;
}

void ParkMovieRun::LogSample(const Sample& s, uint64_t frame) const
{
    fLogInfo(g_logGame, "Game", "Movie run: %s frame %llu of %llu, plays %u: engine heap %llu bytes, C heap %llu bytes, resident %llu KiB",
             kMovieName, static_cast<unsigned long long>(frame), static_cast<unsigned long long>(m_frames), m_plays,
             static_cast<unsigned long long>(s.engineHeapBytes), static_cast<unsigned long long>(s.cHeapBytes),
             static_cast<unsigned long long>(s.residentKiB));
}

ParkMovieRun::Outcome ParkMovieRun::Step(fMovie& player) { return Step(player, fGetTimeSinceStartNs()); }

ParkMovieRun::Outcome ParkMovieRun::Step(fMovie& player, int64_t nowNs)
{
    if (!m_started)
    {
        m_started = true;
        m_drawnAtStart = player.FramesDrawn();
        m_failuresAtStart = player.SourceFailures();
        fLogInfo(g_logGame, "Game", "Movie run: playing %s for %llu frames", kMovieName,
                 static_cast<unsigned long long>(m_frames));
    }
    const uint64_t drawn = player.FramesDrawn() - m_drawnAtStart;
    // A play whose stream cannot be decoded further is a damaged movie, however many frames it
    // drew before: played again it would fail at the same place for ever.
    if (player.SourceFailures() != m_failuresAtStart)
    {
        fLogError(g_logGame, "Game", "Movie run: %s (%s) cannot be decoded further in its play %u", kMovieName,
                  player.ResolvedPath().CStr(), m_plays);
        return Outcome::kFailed;
    }
    // Progress is a new picture: a player that draws its last picture again while the stream's
    // time stamps jump ahead is not playing.
    const uint64_t pictures = player.NewPictures();
    // The player is back to idle once a play has ended (or never started): play it again.
    if (player.GetState() == 0 && player.InternalState() == fMovie::kIdle)
    {
        if (m_playing)
        {
            m_playsWithoutFrames = drawn == m_drawnAtPlay ? m_playsWithoutFrames + 1 : 0;
            if (m_playsWithoutFrames >= kPlaysWithoutFrames)
            {
                fLogError(g_logGame, "Game", "Movie run: %s ended %u times without drawing a frame (%s)", kMovieName,
                          m_playsWithoutFrames, player.ResolvedPath().CStr());
                return Outcome::kFailed;
            }
        }
        if (!player.Play(fStringA(kMovieName), false, false, nullptr, false))
        {
            fLogError(g_logGame, "Game", "Movie run: the player refused %s", kMovieName);
            return Outcome::kFailed;
        }
        m_playing = true;
        m_drawnAtPlay = drawn;
        ++m_plays;
        m_lastProgressNs = nowNs;
        m_stepsWithoutProgress = 0;
        m_picturesAtProgress = pictures;
    }
    else if (m_playing)
    {
        // A play that opened but shows no new picture never ends by itself: it is bounded here.
        if (pictures != m_picturesAtProgress)
        {
            m_picturesAtProgress = pictures;
            m_lastProgressNs = nowNs;
            m_stepsWithoutProgress = 0;
        }
        else if (++m_stepsWithoutProgress >= kPlayWithoutFramesSteps && nowNs - m_lastProgressNs >= kPlayWithoutFramesNs)
        {
            fLogError(g_logGame, "Game", "Movie run: %s (%s) drew no new picture for %.1f s of its play %u", kMovieName,
                      player.ResolvedPath().CStr(), double(nowNs - m_lastProgressNs) / 1e9, m_plays);
            return Outcome::kFailed;
        }
    }
    // Samples are taken while a movie plays, so each finds one source with its decoders, frames
    // and textures alive: between two plays the C heap is a decoder lighter.
    const bool playing = player.InternalState() == fMovie::kPlaying;
    while (playing && drawn >= m_nextSample && m_nextSample <= m_frames)
    {
        const Sample s = TakeSample();
        LogSample(s, m_nextSample);
        if (!m_haveFirst && m_parkSettled && m_nextSample >= kWarmUpFrames)
        {
            m_first = s;
            m_firstFrame = m_nextSample;
            m_haveFirst = true;
        }
        m_nextSample += kSampleEvery;
    }
    // The run also sees the movie end and start again at least once, however fast frames go.
    if (drawn < m_frames || m_plays < 2 || !playing || m_nextSample <= m_frames)
        return Outcome::kRunning;
    const Sample last = TakeSample();
    if (!m_haveFirst)
    {
        m_first = last;
        m_firstFrame = drawn;
    }
    fLogInfo(g_logGame, "Game",
             "Movie run: %s drew %llu frames in %u plays; from frame %llu: engine heap %+lld bytes, C heap %+lld bytes, resident %+lld KiB",
             kMovieName, static_cast<unsigned long long>(drawn), m_plays, static_cast<unsigned long long>(m_firstFrame),
             static_cast<long long>(last.engineHeapBytes - m_first.engineHeapBytes),
             static_cast<long long>(last.cHeapBytes - m_first.cHeapBytes),
             static_cast<long long>(last.residentKiB - m_first.residentKiB));
    return Outcome::kDone;
}
