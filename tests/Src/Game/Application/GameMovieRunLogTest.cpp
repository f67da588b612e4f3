// The long movie run's log (QLM_MOVIE_FRAMES, kept by the QLM.final.headless.content.movie tests
// and named by QLM_GAME_LOG): the content's looping movie is drawn through the device's movie face
// for every frame the run asked for, plays again after each end, and the process's memory holds
// flat from the first sample after the park has settled to its last, but for what the park's new
// guests bring.
// Skipped without a log.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
const char kMovieRunPrefix[] = "[Game] Movie run: ";

// The run logs the process's memory every this many drawn frames, and measures from a sample at or
// after the warm-up.
constexpr unsigned long long kSampleEvery = 250;
constexpr unsigned long long kWarmUpFrames = 500;
// What a warmed-up player may still gain over the run: a leak of a hundred bytes a drawn frame, or
// a decoder, its frames or its textures kept from each play, passes these. The park beside it holds
// live pools that swing by tens of kilobytes between two samples (the fountain's drops and splashes,
// the smoke, the crowd's particles), whichever frame the measure ends on.
constexpr long long kEngineHeapSlack = 320 * 1024;
// The fewest frames measured: over the Vulkan run's 500, a leak of 660 bytes a frame, or a decoder
// kept from each play (twenty plays and more), goes past the slack (before the guests' share); the
// recording run measures 9,500 frames, where 35 bytes a frame do.
constexpr unsigned long long kMeasuredFrames = 500;
// Sanitizer builds run a shorter movie, measure at least 500 frames and keep the wider slack their
// allocators need.
constexpr long long kSanitizedEngineHeapSlack = 384 * 1024;
constexpr unsigned long long kSanitizedMeasuredFrames = 500;
// The park runs beside the movie at a fixed step per frame: each guest it admits meanwhile brings
// its entities, its body parts and its group's crowd particle.
constexpr long long kEngineHeapPerGuest = 8 * 1024;
const char kGuestsLinePrefix[] = "[Game] Park Park: guests: guests ";
// The C heap holds the driver's too, which makes a pipeline or grows a pool the first time the
// park draws something new (a ride's first confetti, a capture's first face), whenever in the run
// that comes: a leak grows it in every measured interval, such a step in one. The steady growth
// (the smallest interval's, over all of them) stays within the slack, any one step within four.
constexpr long long kCHeapSlack = 512 * 1024;
constexpr long long kCHeapStepSlack = 4 * kCHeapSlack;
constexpr long long kResidentSlackKiB = 8 * 1024;

struct MovieSample
{
    unsigned long long frame = 0, of = 0, engineHeap = 0, cHeap = 0, residentKiB = 0;
    unsigned plays = 0;
};

class GameMovieRunLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* path = std::getenv("QLM_GAME_LOG");
        if (!path || !path[0])
            GTEST_SKIP() << "QLM_GAME_LOG names no log of the program";
        std::ifstream in(path);
        ASSERT_TRUE(in) << path;
        std::string line;
        while (std::getline(in, line))
        {
            unsigned guests = 0;
            if (line.rfind(kGuestsLinePrefix, 0) == 0 &&
                std::sscanf(line.c_str() + sizeof kGuestsLinePrefix - 1, "%u", &guests) == 1 && guests > mostGuests)
                mostGuests = guests;
            const auto at = line.find(kMovieRunPrefix);
            if (at == std::string::npos)
                continue;
            const std::string rest = line.substr(at + sizeof kMovieRunPrefix - 1);
            lines.push_back(rest);
            MovieSample s;
            if (std::sscanf(rest.c_str(),
                            "ParkLoop frame %llu of %llu, plays %u: engine heap %llu bytes, C heap %llu bytes, resident %llu KiB",
                            &s.frame, &s.of, &s.plays, &s.engineHeap, &s.cHeap, &s.residentKiB) == 6)
                samples.push_back(s);
            unsigned long long f = 0;
            if (std::sscanf(rest.c_str(), "playing ParkLoop for %llu frames", &f) == 1)
                asked = f;
        }
        ASSERT_FALSE(lines.empty()) << path << " holds no movie run";
    }
    std::vector<std::string> lines;
    std::vector<MovieSample> samples;
    unsigned long long asked = 0;
    unsigned mostGuests = 0;
};
} // namespace

// Every 250 drawn frames one sample, up to the frames asked for; the movie ended and played
// again during the run, and the run ended with its summary, not with a fault.
TEST_F(GameMovieRunLog, TheMovieIsDrawnForEveryFrameAskedAndPlaysAgainAfterItsEnd)
{
    ASSERT_GE(asked, kSampleEvery) << "the run asked for fewer frames than one sample";
    ASSERT_EQ(samples.size(), asked / kSampleEvery) << "one sample every " << kSampleEvery << " drawn frames";
    for (size_t i = 0; i < samples.size(); ++i)
    {
        EXPECT_EQ(samples[i].frame, (i + 1) * kSampleEvery);
        EXPECT_EQ(samples[i].of, asked);
        if (i > 0)
        {
            EXPECT_GE(samples[i].plays, samples[i - 1].plays);
        }
    }
    unsigned long long drawn = 0;
    unsigned plays = 0;
    ASSERT_EQ(std::sscanf(lines.back().c_str(), "ParkLoop drew %llu frames in %u plays", &drawn, &plays), 2)
        << "the run did not end with its summary: " << lines.back();
    EXPECT_GE(drawn, asked);
    EXPECT_GE(plays, 2u) << "the movie never ended and played again";
}

// From the first sample once the park's terrain has settled (the player warmed up: a source made,
// textures and effect loaded; the park's surfaces, textures and programs made) to the run's end
// the engine heap, the C library's heap (the decoders') and the resident set stay within a small
// bound, across every play's new source. That sample is one of the run's, not its end.
TEST_F(GameMovieRunLog, MemoryHoldsFlatWhileTheMoviePlays)
{
    long long engine = 0, c = 0, resident = 0;
    unsigned long long drawn = 0, from = 0;
    ASSERT_EQ(std::sscanf(lines.back().c_str(),
                          "ParkLoop drew %llu frames in %*u plays; from frame %llu: engine heap %lld bytes, C heap %lld bytes, resident %lld KiB",
                          &drawn, &from, &engine, &c, &resident),
              5)
        << lines.back();
    EXPECT_EQ(from % kSampleEvery, 0u) << "the summary does not measure from one of the run's samples";
    EXPECT_GE(from, kWarmUpFrames) << "the summary measures from before the player warmed up";
    // A sanitizer's allocator replaces the C heap and keeps freed memory in quarantine.
    const char* sanitizedRun = std::getenv("QLM_MOVIE_SANITIZED");
    const bool sanitized = sanitizedRun && std::string(sanitizedRun) == "1";
    const long long slack = (sanitized ? kSanitizedEngineHeapSlack : kEngineHeapSlack) + kEngineHeapPerGuest * mostGuests;
    EXPECT_LE(engine, slack) << "the engine heap grew while the movie played (" << mostGuests << " guests)";
    if (sanitized)
    {
        EXPECT_LE(from + kSanitizedMeasuredFrames, drawn) << "the park's terrain settled too late to measure the movie's memory";
    }
    else
    {
        EXPECT_LE(from + kMeasuredFrames, drawn) << "the park's terrain settled too late to measure the movie's memory";
        // The C heap at each sample from the measured one on, then at the summary's end.
        std::vector<long long> at;
        for (const MovieSample& sample : samples)
            if (sample.frame >= from)
                at.push_back(static_cast<long long>(sample.cHeap));
        ASSERT_FALSE(at.empty()) << "no sample at the frame the summary measures from";
        at.push_back(at.front() + c);
        long long smallest = c;
        for (size_t i = 1; i < at.size(); ++i)
            smallest = std::min(smallest, at[i] - at[i - 1]);
        const long long intervals = static_cast<long long>(at.size() - 1);
        EXPECT_LE(smallest * intervals, kCHeapSlack) << "the C heap grew in every interval while the movie played (" << c << " bytes)";
        EXPECT_LE(c, kCHeapStepSlack) << "the C heap grew while the movie played";
        EXPECT_LE(resident, kResidentSlackKiB) << "the resident set grew while the movie played";
    }
    // The summary agrees with the samples it was made from.
    ASSERT_FALSE(samples.empty());
    EXPECT_LE(static_cast<long long>(samples.back().engineHeap - samples.front().engineHeap), slack);
}
