// ParkMovieRun: the long movie run. Asked for by QLM_MOVIE_FRAMES=N, the program plays the
// content's looping movie "ParkLoop" through the application's movie player from the park's first
// active frame, starts it again whenever it has ended, logs the process's memory every 250 drawn
// frames and ends the run once N frames were drawn and the movie has started again at least once.
// A movie that cannot be played, never draws, shows no new picture for a bounded time (a redraw of
// the last one is no progress) or cannot be decoded further ends the run as a fault, with a line
// naming its file. Game thread only.
#pragma once

#include <cstdint>

class fMovie;

class ParkMovieRun
{
public:
    static constexpr const char* kMovieName = "ParkLoop";
    static constexpr uint64_t kSampleEvery = 250;
    // The summary measures from the first sample at or after this frame once the park has
    // settled: the software driver's heap still grows over the first few hundred frames.
    static constexpr uint64_t kWarmUpFrames = 500;
    // Plays that may end without a drawn frame before the movie counts as unplayable.
    static constexpr uint32_t kPlaysWithoutFrames = 3;
    // A play that neither shows a new picture nor ends for this long (and this many game frames,
    // so a stalled game thread alone never trips it) is a movie that opens but cannot be played.
    static constexpr int64_t kPlayWithoutFramesNs = 10'000'000'000;
    static constexpr uint32_t kPlayWithoutFramesSteps = 60;

    // The frames QLM_MOVIE_FRAMES asks for: 0 when unset, not a whole number or out of range.
    static uint64_t RequestedFrames();

    explicit ParkMovieRun(uint64_t frames) : m_frames(frames) {}

    enum class Outcome : uint8_t
    {
        kRunning,
        kDone,    // the frames were drawn; the summary is logged
        kFailed,  // the movie could not be played or drew nothing; logged
    };
    // Whether every terrain of the park has settled: the summary measures from the first sample
    // taken after that, as a terrain that still refines makes its new surfaces, textures and
    // programs meanwhile.
    void SetParkSettled(bool settled) { m_parkSettled = settled; }
    // Once per game frame while the park is active.
    Outcome Step(fMovie& player);
    // The same at a time on the run's clock (nanoseconds).
    Outcome Step(fMovie& player, int64_t nowNs);

private:
    struct Sample
    {
        uint64_t engineHeapBytes;
        uint64_t cHeapBytes;
        uint64_t residentKiB;
    };
    static Sample TakeSample();
    void LogSample(const Sample& s, uint64_t frame) const;

    uint64_t m_frames;
    uint64_t m_drawnAtStart = 0;
    uint64_t m_nextSample = kSampleEvery;
    uint64_t m_firstFrame = 0;
    bool m_parkSettled = false;
    uint32_t m_plays = 0;
    uint32_t m_playsWithoutFrames = 0;
    uint64_t m_drawnAtPlay = 0;
    // Since the last new picture of the current play (or its start).
    int64_t m_lastProgressNs = 0;
    uint32_t m_stepsWithoutProgress = 0;
    uint64_t m_picturesAtProgress = 0;
    uint32_t m_failuresAtStart = 0;
    bool m_playing = false;
    bool m_started = false;
    bool m_haveFirst = false;
    Sample m_first{};
};
