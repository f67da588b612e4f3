#include "MovieTestFixture.h"

#include "kestro/src/platform/PlatformAudio.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>


TEST(fMovieVolume, LinearVolumeBecomesHundredthsOfADecibel)
{
    struct Case
    {
        float linear;
        int32_t sent;
    } cases[] = {{0.5f, -602}, {0.0005f, -10000}, {0.001f, -10000}, {1.0f, 0}, {2.0f, 0}, {0.1f, -2000}};
    for (const Case& c : cases)
        EXPECT_EQ(fMovieVolume::ToHundredthsOfDecibel(c.linear), c.sent) << c.linear;
    std::unique_ptr<PlatformAudioSink> sink(PlatformAudio::CreateSink());
    fMovieVolume volume;
    EXPECT_EQ(volume.GetVolume(), 0.0f);  // unbound
    volume.Bind(sink.get());
    volume.SetVolume(0.5f);
    EXPECT_EQ(sink->GetVolume(), -602);
    EXPECT_NEAR(volume.GetVolume(), 0.5f, 0.001f);
    volume.SetVolume(0.0f);
    EXPECT_EQ(volume.GetVolume(), 0.0f);
}

TEST(fMovieFitQuad, KeepsTheVideoAspectCentredWithAHalfPixelShift)
{
    struct Case
    {
        float W, H, w, h, aspect;
        fMovie::Quad q;
    } cases[] = {
        // 1280x720 in 1024x768 at 4/3: full width, 75 % of the height.
        {1024, 768, 1280, 720, 4.0f / 3.0f, {-1 - 1 / 1024.f, 1 - 1 / 1024.f, 0.75f + 1 / 768.f, -0.75f + 1 / 768.f}},
        // The same size as the target: the full target.
        {640, 480, 640, 480, 4.0f / 3.0f, {-1 - 1 / 640.f, 1 - 1 / 640.f, 1 + 1 / 480.f, -1 + 1 / 480.f}},
        // A 4:3 video on a 16:9 display: pillar-boxed to 75 % of the width.
        {1920, 1080, 640, 480, 16.0f / 9.0f, {-0.75f - 1 / 1920.f, 0.75f - 1 / 1920.f, 1 + 1 / 1080.f, -1 + 1 / 1080.f}},
    };
    for (const Case& c : cases)
    {
        const fMovie::Quad q = fMovie::FitQuad(c.W, c.H, c.w, c.h, c.aspect);
        EXPECT_NEAR(q.left, c.q.left, 1e-5f) << c.W << "x" << c.H;
        EXPECT_NEAR(q.right, c.q.right, 1e-5f) << c.W << "x" << c.H;
        EXPECT_NEAR(q.top, c.q.top, 1e-5f) << c.W << "x" << c.H;
        EXPECT_NEAR(q.bottom, c.q.bottom, 1e-5f) << c.W << "x" << c.H;
    }
}

TEST(fMovieTextureRenderer, BufferHoldsOneYV12Frame)
{
    fMovieTextureRenderer r;
    ASSERT_TRUE(r.SetMediaType(640, 360));
    EXPECT_EQ(r.BufferSize(), 345600u);
    EXPECT_EQ(r.ChromaWidth(), 320u);
    EXPECT_EQ(r.ChromaHeight(), 180u);
    EXPECT_EQ(r.PlaneU() - r.PlaneV(), 320 * 180);
    EXPECT_FALSE(r.SetMediaType(0, 360));
}

TEST_F(MovieTest, DescriptionsChooseTheFileByFolderRulesSuffixesAndLocale)
{
    static const char* const kThree[] = {"movies\\a", "movies\\b", "movies\\c"};
    static const FMVDescOverride kFrench[] = {{"fr_FR", {"movies\\french", nullptr, 0, 0, FMVDescFlags::kFile}}};
    static const FMVDescOverride kVolumeOnly[] = {
        {"FR_fr", {nullptr, nullptr, 0, 0, FMVDescFlags::kVolume, 0.25f}}};
    struct Case
    {
        const char* what;
        FMVDesc desc;
        const char* locale;
        std::set<std::string> paths;
        float volume;
    } cases[] = {
        {"folder rule and default extension", {{"movies\\intro", nullptr, 0, 0, 0x81}}, "en_US", {"winbox\\intro.wmv"}, 1},
        {"folder rule keeps an extension", {{"Movies\\intro.avi", nullptr, 0, 0, 0x81}}, "en_US", {"winbox\\intro.avi"}, 1},
        {"record suffix", {{"intro.webm", "_hd", 0, 0, 0x03}}, "en_US", {"intro_hd.webm"}, 1},
        {"locale suffix", {{"intro.webm", nullptr, 0, 0, 0x05}}, "en_US", {"intro_en.webm"}, 1},
        {"variants flag without variants takes the file", {{"intro.webm", nullptr, 0, 0, 0x21}}, "en_US", {"intro.webm"}, 1},
        {"three variants", {{"x", nullptr, 0, 0, 0xA1, 1.0f, kThree, 3}}, "en_US",
         {"winbox\\a.wmv", "winbox\\b.wmv", "winbox\\c.wmv"}, 1},
        {"override with a file", {{"movies\\intro", nullptr, 0, 0, 0x81}, kFrench, 1}, "fr_FR", {"movies\\french"}, 1},
        {"override without the locale", {{"movies\\intro", nullptr, 0, 0, 0x81}, kFrench, 1}, "en_US",
         {"winbox\\intro.wmv"}, 1},
        {"override with only a volume", {{"intro.wmv", nullptr, 0, 0, 0x41, 0.5f}, kVolumeOnly, 1}, "fr_FR",
         {"intro.wmv"}, 0.25f},
    };
    for (Case& c : cases)
    {
        resolver.table["m:fmvdesc"] = c.desc;
        std::set<std::string> seen;
        for (int i = 0; i < (c.paths.size() > 1 ? 200 : 1); ++i)
        {
            fMovie m(&device, &resolver);
            m.SetLocale(fStringA(c.locale), fStringA("_en"));
            ASSERT_TRUE(m.Play(fStringA("m"), false, false, nullptr, false)) << c.what;
            seen.insert(m.ResolvedPath().CStr());
            EXPECT_FLOAT_EQ(m.SourceVolume(), c.volume) << c.what;
        }
        EXPECT_EQ(seen, c.paths) << c.what;
    }
}

TEST_F(MovieTest, AMissingDescriptionIsRefusedAndTheMovieStaysIdle)
{
    EXPECT_FALSE(movie->Play(fStringA("nothing"), false, false, nullptr, false));
    EXPECT_EQ(movie->InternalState(), fMovie::kIdle);
    Describe("m", "winbox\\m.wmv", 0x01);
    Write("winbox/m.wmv");
    EXPECT_TRUE(movie->Play(fStringA("m"), false, false, nullptr, false));
    EXPECT_FALSE(movie->Play(fStringA("m"), false, false, nullptr, false));  // one at a time
}

class MovieFormatTest : public MovieTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(MovieFormatTest, PlaysFreezesOnTheLastFrameUntilReleasedAndEndsIdle)
{
    const std::string file = std::string("winbox/intro") + GetParam();
    Write(file);
    const std::string described = "movies\\intro" + std::string(GetParam());  // the table keeps the pointer
    Describe("intro", described.c_str(), 0x81);
    movie->SetVolumeLevel(0.5f);
    ASSERT_TRUE(movie->Play(fStringA("intro"), false, true, nullptr, false));
    EXPECT_EQ(movie->GetState(), 1);  // loading
    std::vector<int32_t> states{movie->GetState()};
    for (int i = 0; i < 20000 && movie->GetState() != 4; ++i)
    {
        Step();
        if (states.back() != movie->GetState())
            states.push_back(movie->GetState());
        if (movie->Source() && movie->GetState() == 3)
        {
            EXPECT_NEAR(movie->Source()->GetVolume(), 0.5f, 0.001f);
        }
    }
    EXPECT_EQ(states, (std::vector<int32_t>{1, 3, 4}));
    ASSERT_EQ(movie->GetState(), 4);  // frozen on the last frame
    for (int i = 0; i < 50; ++i)
        Step();
    EXPECT_EQ(movie->GetState(), 4);

    // The last frame stays on screen.
    const auto quads = device.Quads();
    ASSERT_FALSE(quads.empty());
    const auto& last = quads.back();
    EXPECT_NEAR(Mean(last.y), Colours().back().y, 3);
    EXPECT_NEAR(Mean(last.u), 128, 3);
    EXPECT_NEAR(Mean(last.v), 128, 3);
    EXPECT_FLOAT_EQ(last.corners[0].texcoord[1], 1.0f);

    movie->EndFreezeOnFinish(fStringA("INTRO"));
    EXPECT_TRUE(StepUntil(0));
    EXPECT_EQ(movie->Source(), nullptr);
    EXPECT_EQ(device.LiveTextures(), 0u);
    EXPECT_TRUE(movie->Play(fStringA("intro"), false, false, nullptr, false));
    EXPECT_TRUE(StepUntil(0));  // without freezing it ends by itself
}

INSTANTIATE_TEST_SUITE_P(Containers, MovieFormatTest, ::testing::Values(".webm", ".wmv"),
                         [](const auto& info) { return std::string(info.param + 1); });

TEST_F(MovieTest, EveryFrameReachesThePlanesInOrder)
{
    Write("every.webm");
    Describe("every", "every.webm");
    ASSERT_TRUE(movie->Play(fStringA("every"), false, true, nullptr, false));
    std::vector<int> seen;
    for (int i = 0; i < 20000 && movie->GetState() != 4; ++i)
    {
        Step();
        if (movie->GetState() == 3 || movie->GetState() == 4)
        {
            const auto quads = device.Quads();
            if (!quads.empty())
            {
                const int y = int(std::lround(Mean(quads.back().y)));
                if (seen.empty() || std::abs(seen.back() - y) > 3)
                    seen.push_back(y);
            }
        }
    }
    ASSERT_EQ(seen.size(), Colours().size());
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_NEAR(seen[i], Colours()[i].y, 3) << i;
}

TEST_F(MovieTest, UnplayableMoviesEndIdleAndTheNextPlayIsAccepted)
{
    Write("good.webm");
    Describe("missing", "nowhere.webm");
    Describe("good", "good.webm");
    FILE* f = std::fopen(Native("corrupt.wmv").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 4096; ++i)
        std::fputc((i * 7919) & 0xFF, f);
    std::fclose(f);
    Describe("corrupt", "corrupt.wmv");
    for (const char* name : {"missing", "corrupt"})
    {
        ASSERT_TRUE(movie->Play(fStringA(name), false, false, nullptr, false)) << name;
        EXPECT_TRUE(StepUntil(0, 200)) << name;
        EXPECT_EQ(movie->InternalState(), fMovie::kIdle) << name;
    }
    EXPECT_TRUE(device.Quads().empty());
    ASSERT_TRUE(movie->Play(fStringA("good"), false, false, nullptr, false));
    EXPECT_TRUE(StepUntil(3));
}

TEST_F(MovieTest, ASourceWithoutTexturesFailsAndTheMovieEndsIdle)
{
    Write("m.webm");
    Describe("m", "m.webm");
    device.FailTextureCreation(true);
    ASSERT_TRUE(movie->Play(fStringA("m"), false, false, nullptr, false));
    EXPECT_TRUE(StepUntil(0, 100));
    EXPECT_EQ(movie->Source(), nullptr);
    EXPECT_EQ(device.LiveTextures(), 0u);
    device.FailTextureCreation(false);
    ASSERT_TRUE(movie->Play(fStringA("m"), false, false, nullptr, false));
    EXPECT_TRUE(StepUntil(3));
}

TEST_F(MovieTest, StopWhileOpeningAndRenderSuspensionGoBackToIdle)
{
    Write("m.webm");
    Describe("m", "m.webm");
    ASSERT_TRUE(movie->Play(fStringA("m"), false, false, nullptr, true));
    for (int i = 0; i < 20 && movie->GetState() != 0; ++i)
        movie->FrameStep();  // the render thread never takes part
    EXPECT_EQ(movie->InternalState(), fMovie::kIdle);

    ASSERT_TRUE(movie->Play(fStringA("m"), false, false, nullptr, false));
    movie->FrameStep();
    ASSERT_EQ(movie->InternalState(), fMovie::kOpening);
    movie->Stop();
    EXPECT_TRUE(StepUntil(0, 100));
    EXPECT_EQ(device.LiveTextures(), 0u);
}

TEST_F(MovieTest, PausingBeforeReadyStopsInReadyAndResumingPlays)
{
    Write("m.wmv");
    Describe("m", "m.wmv");
    ASSERT_TRUE(movie->Play(fStringA("m"), false, false, nullptr, false));
    movie->SetPause(true);
    EXPECT_TRUE(StepUntil(2));
    for (int i = 0; i < 20; ++i)
        Step();
    EXPECT_EQ(movie->GetState(), 2);
    EXPECT_TRUE(movie->GetPause());
    movie->SetPause(false);
    EXPECT_EQ(movie->GetState(), 3);
    movie->Stop();
    EXPECT_TRUE(StepUntil(0));
}

TEST_F(MovieTest, MutedMoviesSendSilenceAndOddSizesStayInsideTheirPlanes)
{
    MovieWriterOptions odd;
    odd.width = 66;
    odd.height = 38;
    odd.audio = true;
    Write("odd.webm", odd);
    Describe("odd", "odd.webm");
    movie->SetMuted(true);
    ASSERT_TRUE(movie->Play(fStringA("odd"), false, true, nullptr, false));
    ASSERT_TRUE(StepUntil(4));
    EXPECT_EQ(movie->Source()->GetVolume(), 0.0f);
    uint32_t w = 0, h = 0;
    device.Plane(device.Quads().back().u, &w, &h);
    EXPECT_EQ(w, 33u);
    EXPECT_EQ(h, 19u);
}

TEST_F(MovieTest, RenderToTextureConvertsEachFrameIntoTheTargetTexture)
{
    Write("convert.webm");
    fMovieFFmpegSource source(fStringA("\\Scratch\\convert.webm"), &device, new fMovieVolume, false);
    ASSERT_TRUE(source.Open());
    EXPECT_EQ(source.RenderToTexture(), nullptr);  // no resources yet
    ASSERT_TRUE(source.CreateResources());
    EXPECT_EQ(device.LiveRenderTargets(), 1u);
    ASSERT_TRUE(source.Run());
    // The colours the conversion gives each test frame (video-range BT.601).
    auto expected = [](const MovieFrameColour& c) {
        const double y = 1.164 * (c.y - 16.0), cb = c.u - 128.0, cr = c.v - 128.0;
        return std::array<double, 3>{y + 1.596 * cr, y - 0.813 * cr - 0.391 * cb, y + 2.018 * cb};
    };
    std::vector<std::array<int, 3>> seen;
    f3dTexture* target = nullptr;
    for (int i = 0; i < 20000 && source.GetState() == fMovieVideoSource::kPlaying; ++i)
    {
        const uint32_t resolves = device.Resolves();
        target = source.RenderToTexture();
        if (device.Resolves() == resolves)
        {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> rgba = device.Plane(target, &w, &h);
        ASSERT_EQ(rgba.size(), size_t(64) * 48 * 4);
        // Flat frames: the centre pixel stands for the frame; every pixel is drawn and opaque.
        const uint8_t* centre = &rgba[(size_t(24) * 64 + 32) * 4];
        const std::array<int, 3> colour = {centre[0], centre[1], centre[2]};
        for (size_t p = 3; p < rgba.size(); p += 4)
            ASSERT_EQ(rgba[p], 255) << p;
        if (seen.empty() || std::abs(seen.back()[0] - colour[0]) + std::abs(seen.back()[1] - colour[1]) > 6)
            seen.push_back(colour);
    }
    ASSERT_EQ(seen.size(), Colours().size());
    for (size_t i = 0; i < seen.size(); ++i)
    {
        const std::array<double, 3> want = expected(Colours()[i]);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(seen[i][k], std::clamp(want[k], 0.0, 255.0), 8.0) << i << " channel " << k;
    }
    // One quad into the target over the whole picture, shifted half a pixel up and left.
    const auto quads = device.Quads();
    ASSERT_FALSE(quads.empty());
    const f3dRecordingMovieDevice::Quad& q = quads.back();
    EXPECT_NE(q.target, nullptr);
    EXPECT_FLOAT_EQ(q.corners[0].position[0], -1.0f - 1.0f / 64.0f);
    EXPECT_FLOAT_EQ(q.corners[0].position[1], 1.0f + 1.0f / 48.0f);
    EXPECT_FLOAT_EQ(q.corners[2].position[0], 1.0f - 1.0f / 64.0f);
    EXPECT_FLOAT_EQ(q.corners[2].position[1], -1.0f + 1.0f / 48.0f);
    EXPECT_EQ(q.corners[2].texcoord[0], 1.0f);
    EXPECT_EQ(q.corners[2].texcoord[1], 1.0f);

    // A target that cannot be realised draws nothing new; the texture is still the answer.
    device.FailTargetBinds(true);
    const uint32_t resolves = device.Resolves();
    EXPECT_EQ(source.RenderToTexture(), target);
    EXPECT_EQ(device.Resolves(), resolves);
    device.FailTargetBinds(false);
    source.Close();
    EXPECT_EQ(device.LiveRenderTargets(), 0u);
    EXPECT_EQ(device.LiveTextures(), 0u);
}

// The program's movie face keeps no quads: a movie held on its last frame for thousands of
// frames draws every one of them and holds nothing for it.
TEST_F(MovieTest, ADeviceThatKeepsNoQuadsCountsThemOnly)
{
    Write("held.webm");
    Describe("held", "held.webm");
    f3dRecordingMovieDevice program(1024, 768, false);
    fMovie player(&program, &resolver);
    player.SetSourceFactory(&MakeSource, nullptr);
    player.SetupRendering();
    ASSERT_TRUE(player.Play(fStringA("held"), false, true, nullptr, false));
    for (int i = 0; i < 20000 && player.GetState() != 4; ++i)
    {
        player.FrameStep();
        player.OfferFrame();
        player.RenderStep();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_EQ(player.GetState(), 4);
    const uint64_t before = program.QuadsDrawn();
    for (int i = 0; i < 3000; ++i)
    {
        player.FrameStep();
        player.OfferFrame();
        player.RenderStep();
    }
    EXPECT_EQ(program.QuadsDrawn() - before, 3000u);
    EXPECT_TRUE(program.Quads().empty());
    player.EndFreezeOnFinish(fStringA("held"));
}

namespace
{
// Overwrites [from, to) of a file (fractions of its size) with bytes no demuxer accepts as data.
void Damage(const std::string& native, double from, double to)
{
    FILE* f = std::fopen(native.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    const long a = long(double(size) * from), b = long(double(size) * to);
    std::fseek(f, a, SEEK_SET);
    for (long i = a; i < b; ++i)
        std::fputc(int((i * 7919 + 13) & 0xFF), f);
    std::fclose(f);
}
}  // namespace

// A movie whose frames are damaged after its header plays up to the damage, then its source
// fails (state 7) instead of concealing the damage or ending as if the file were whole; the movie
// goes back to idle. (The Matroska and ASF readers step over damage to the next whole packet
// and report the end of the stream, so only the AVI file's damage reaches the decoder.)
TEST_F(MovieTest, AMovieDamagedAfterItsHeaderFailsItsSource)
{
    for (const char* file : {"damaged.avi"})
    {
        MovieWriterOptions options;
        options.width = 160;
        options.height = 120;
        options.detailed = true;
        Write(file, options);
        Damage(Native(file), 0.45, 0.9);
        Describe("damaged", file);
        ASSERT_TRUE(movie->Play(fStringA("damaged"), false, true, nullptr, false)) << file;
        bool failed = false;
        for (int i = 0; i < 20000 && movie->GetState() != 0; ++i)
        {
            Step();
            if (movie->Source() && movie->Source()->GetState() == fMovieVideoSource::kFailed)
                failed = true;
            if (movie->GetState() == 4)
                break;
        }
        EXPECT_TRUE(failed) << file;
        EXPECT_EQ(movie->GetState(), 0) << file;
        if (movie->GetState() == 4)
            movie->EndFreezeOnFinish(fStringA("damaged"));
        StepUntil(0);
    }
}

// Frames whose size changes in the middle of the stream are scaled into the planes of the opened
// size: every frame still arrives, and the source never fails.
TEST_F(MovieTest, ASizeChangeMidStreamKeepsPlaying)
{
    MovieWriterOptions options;
    options.resizeAt = 3;
    options.resizedWidth = 96;
    options.resizedHeight = 80;
    Write("resized.avi", options);
    Describe("resized", "resized.avi");
    ASSERT_TRUE(movie->Play(fStringA("resized"), false, true, nullptr, false));
    std::vector<int> seen;
    bool failed = false;
    for (int i = 0; i < 20000 && movie->GetState() != 4 && movie->GetState() != 0; ++i)
    {
        Step();
        if (movie->Source() && movie->Source()->GetState() == fMovieVideoSource::kFailed)
            failed = true;
        const auto quads = device.Quads();
        if (!quads.empty())
        {
            const int y = int(std::lround(Mean(quads.back().y)));
            if (seen.empty() || std::abs(seen.back() - y) > 3)
                seen.push_back(y);
        }
    }
    EXPECT_FALSE(failed);
    ASSERT_EQ(movie->GetState(), 4);
    ASSERT_EQ(seen.size(), Colours().size());
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_NEAR(seen[i], Colours()[i].y, 4) << i;
    uint32_t w = 0, h = 0;
    device.Plane(device.Quads().back().y, &w, &h);
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 48u);
    movie->EndFreezeOnFinish(fStringA("resized"));
    EXPECT_TRUE(StepUntil(0));
}

// Seek moves a ready or paused source to a time: the position follows, and the frame of that
// time is the first one shown when the movie resumes. A source that is not open refuses.
TEST_F(MovieTest, SeekMovesTheSourceToATime)
{
    Write("seek.webm");
    Describe("seek", "seek.webm");
    ASSERT_TRUE(movie->Play(fStringA("seek"), true, true, nullptr, false));
    ASSERT_TRUE(StepUntil(2));  // ready, paused
    fMovieVideoSource* source = movie->Source();
    ASSERT_NE(source, nullptr);
    EXPECT_FALSE(source->Seek(-5));
    ASSERT_TRUE(source->Seek(160));  // frame 4 at 25 frames a second
    EXPECT_EQ(source->GetPosition(), 160);
    EXPECT_TRUE(device.Quads().empty());
    movie->SetPause(false);
    // The frame the player held from before the seek may show once; then frames 4 and 5 follow,
    // and none of the frames the seek passed over. (A quad's planes are read as it is drawn:
    // the frame sets are reused.)
    std::vector<int> seen;
    for (int i = 0; i < 20000 && movie->GetState() != 4; ++i)
    {
        Step();
        const auto quads = device.Quads();
        if (quads.empty())
            continue;
        const int y = int(std::lround(Mean(quads.back().y)));
        if (seen.empty() || std::abs(seen.back() - y) > 3)
            seen.push_back(y);
    }
    ASSERT_EQ(movie->GetState(), 4);
    if (!seen.empty() && std::abs(seen.front() - Colours()[0].y) <= 3)
        seen.erase(seen.begin());
    ASSERT_EQ(seen.size(), 2u) << ::testing::PrintToString(seen);
    EXPECT_NEAR(seen[0], Colours()[4].y, 3);
    EXPECT_NEAR(seen[1], Colours()[5].y, 3);
    movie->EndFreezeOnFinish(fStringA("seek"));
    EXPECT_TRUE(StepUntil(0));

    fMovieFFmpegSource closed(fStringA("\\Scratch\\seek.webm"), &device, new fMovieVolume, false);
    EXPECT_FALSE(closed.Seek(0));
}

namespace
{
// Every sink call of a movie's source, in order; sound frames submitted counted apart.
class RecordingSink final : public PlatformAudioSink
{
public:
    const char* Name() const override { return "recording"; }
    void SetVolume(int32_t v) override { m_volume = v; }
    int32_t GetVolume() const override { return m_volume; }
    bool Open(uint32_t, uint32_t) override { return Note("open"), true; }
    void Submit(const float*, uint32_t frames) override
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_submitted += frames;
        s_queued += frames;
        if (s_calls.empty() || s_calls.back() != "submit")
            s_calls.push_back("submit");
    }
    void Close() override { Note("close"); }
    void SetPaused(bool paused) override { Note(paused ? "pause" : "play"); }
    void Clear() override
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_calls.push_back("clear");
        s_queued = 0;
    }

    static PlatformAudioSink* Make() { return new RecordingSink; }
    static std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_calls;
    }
    static uint64_t Queued()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_queued;
    }
    static void Reset()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_calls.clear();
        s_submitted = s_queued = 0;
    }

private:
    void Note(const char* what)
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_calls.push_back(what);
    }
    std::atomic<int32_t> m_volume{0};
    static inline std::mutex s_mutex;
    static inline std::vector<std::string> s_calls;
    static inline uint64_t s_submitted = 0;
    static inline uint64_t s_queued = 0;
};
}  // namespace

// A movie's sound follows its source: held while the movie opens paused and while it is paused,
// played while it plays, and paused and dropped from the queue when it stops (a stop rewinds to
// the start).
TEST_F(MovieTest, MovieSoundPausesAndStopsWithItsSource)
{
    MovieWriterOptions options;
    options.audio = true;
    Write("sound.webm", options);
    Describe("sound", "sound.webm");
    RecordingSink::Reset();
    PlatformAudio::SetSinkFactory(&RecordingSink::Make);
    ASSERT_TRUE(movie->Play(fStringA("sound"), true, false, nullptr, false));
    ASSERT_TRUE(StepUntil(2));  // ready, paused
    movie->SetPause(false);
    ASSERT_TRUE(StepUntil(3));
    movie->SetPause(true);
    Step();
    movie->SetPause(false);
    Step();
    movie->Stop();
    EXPECT_TRUE(StepUntil(0));
    PlatformAudio::SetSinkFactory(nullptr);

    const std::vector<std::string> calls = RecordingSink::Calls();
    auto at = [&](const char* what, size_t from) {
        return size_t(std::find(calls.begin() + long(from), calls.end(), std::string(what)) - calls.begin());
    };
    const size_t open = at("open", 0), play = at("play", open), pause = at("pause", play), again = at("play", pause);
    const size_t stop = at("pause", again), clear = at("clear", stop), close = at("close", clear);
    EXPECT_LT(close, calls.size()) << ::testing::PrintToString(calls);
    EXPECT_EQ(std::count(calls.begin(), calls.begin() + long(play), std::string("play")), 0)
        << "no sound before the movie plays: " << ::testing::PrintToString(calls);
    // A packet the decoding thread had in hand may still be queued after the stop's clear: the
    // sink stays paused until it closes, so it is never heard.
    EXPECT_EQ(std::count(calls.begin() + long(stop), calls.end(), std::string("play")), 0)
        << ::testing::PrintToString(calls);
}
