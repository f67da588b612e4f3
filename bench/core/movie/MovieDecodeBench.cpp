// Decoding a 1280x720 movie through the movie source (decoding thread, YV12 hand-over, upload
// of every frame into the recording device's planes) against a plain libavcodec decode loop that
// copies every frame into one preallocated buffer. Both sides open the same file with the same
// decoder settings and decode every frame; the last frame's planes are compared outside the
// timing. Beside it runs the peer in ours' shape: its frames handed to an upload thread that
// copies each into one of two textures. Both sides open the file and hand over the first frame
// before their clock starts (our decoding thread starts at opening), then decode the rest against
// the wall clock, since ours waits for its decoding thread.
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/movie/f3dRecordingMovieDevice.h"
#include "kestro/src/core/movie/fMovieFFmpegSource.h"
#include "kestro/src/core/movie/fMovieVolume.h"
#include "tools/movie_writer/MovieWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "common/PairedRatio.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr uint32_t kFrames = 48;
constexpr double kTarget = 1.0;

std::string NativePath()
{
    return "/tmp/kestro_bench_movie_" + std::to_string(getpid()) + ".webm";
}

std::string EnginePath(const std::string& native)
{
    std::string p = native;
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}

struct Result
{
    double seconds = 0;
    uint32_t frames = 0;
    std::vector<uint8_t> lastY;
};

Result RunOurs(const std::string& enginePath)
{
    Result r;
    f3dRecordingMovieDevice device(kWidth, kHeight);
    fMovieFFmpegSource source(fStringA(enginePath.c_str()), &device, new fMovieVolume, false);
    if (!source.Open() || !source.CreateResources())
        std::abort();
    fMovieFrameSet* front = nullptr;
    while (source.FramesDelivered() == 0)
        std::this_thread::yield();
    front = source.GetFrame();
    r.seconds = Bench::WallTime([&] {
        if (!source.Run())
            std::abort();
        // A render loop: it takes whatever frame is waiting and otherwise gives the processor up.
        while (source.GetState() == fMovieVideoSource::kPlaying)
        {
            const uint64_t before = device.Uploads();
            front = source.GetFrame();
            if (device.Uploads() == before)
                std::this_thread::yield();
        }
    });
    r.frames = uint32_t(source.FramesDelivered());
    r.lastY = device.Plane(front->y);
    source.Close();
    return r;
}

// The peers' libavcodec decoder: opens the file's video stream and decodes its frames, handing
// each to the caller's deliver().
struct PeerDecoder
{
    AVFormatContext* format = nullptr;
    AVCodecContext* c = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    bool drained = false;

    explicit PeerDecoder(const std::string& nativePath)
    {
        if (avformat_open_input(&format, nativePath.c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(format, nullptr) < 0)
            std::abort();
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
        c = avcodec_alloc_context3(codec);
        if (avcodec_parameters_to_context(c, format->streams[stream]->codecpar) < 0 || avcodec_open2(c, codec, nullptr) < 0)
            std::abort();
        packet = av_packet_alloc();
        frame = av_frame_alloc();
    }
    ~PeerDecoder()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&c);
        avformat_close_input(&format);
    }
    PeerDecoder(const PeerDecoder&) = delete;
    PeerDecoder& operator=(const PeerDecoder&) = delete;
    // Decodes until `frames` frames were delivered in all (`delivered` counts them; 0: to the end).
    template <typename Deliver>
    void Decode(uint32_t frames, const uint32_t& delivered, Deliver deliver)
    {
        for (;;)
        {
            const int got = avcodec_receive_frame(c, frame);
            if (got >= 0)
            {
                deliver();
                if (frames && delivered == frames)
                    return;
                continue;
            }
            if (got == AVERROR_EOF || drained)
                return;
            if (av_read_frame(format, packet) < 0)
            {
                avcodec_send_packet(c, nullptr);
                drained = true;
                continue;
            }
            if (packet->stream_index == stream)
                avcodec_send_packet(c, packet);
            av_packet_unref(packet);
        }
    }
};

Result RunPeer(const std::string& nativePath)
{
    Result r;
    PeerDecoder decoder(nativePath);
    const AVCodecContext* c = decoder.c;
    const AVFrame* frame = decoder.frame;
    const size_t ySize = size_t(c->width) * c->height;
    const size_t cSize = size_t(c->width / 2) * (c->height / 2);
    auto* buffer = static_cast<uint8_t*>(std::malloc(ySize + 2 * cSize));
    auto copy = [&] {
        uint8_t* planes[3] = {buffer, buffer + ySize + cSize, buffer + ySize};  // Y, U, V as YV12
        const int widths[3] = {c->width, c->width / 2, c->width / 2};
        const int heights[3] = {c->height, c->height / 2, c->height / 2};
        for (int p = 0; p < 3; ++p)
            for (int row = 0; row < heights[p]; ++row)
                std::memcpy(planes[p] + size_t(row) * widths[p], frame->data[p] + size_t(row) * frame->linesize[p],
                            size_t(widths[p]));
        ++r.frames;
    };
    // Decodes until `frames` frames were copied (0: to the end).
    auto decode = [&](uint32_t frames) { decoder.Decode(frames, r.frames, copy); };
    decode(1);
    r.seconds = Bench::WallTime([&] { decode(0); });
    r.lastY.assign(buffer, buffer + ySize);
    std::free(buffer);
    return r;
}

// The peer in the shape ours has: the same decode loop hands each frame to an upload thread
// (started before the timing) through one buffer and a flag, as ours does, and that thread copies
// it row by row into one of two texture-sized buffers of 64-byte aligned rows, taking turns; the
// clock stops once the last frame is uploaded.
Result RunPeerShaped(const std::string& nativePath)
{
    Result r;
    PeerDecoder decoder(nativePath);
    const AVCodecContext* c = decoder.c;
    const AVFrame* frame = decoder.frame;
    const uint32_t widths[3] = {uint32_t(c->width), uint32_t(c->width / 2), uint32_t(c->width / 2)};
    const uint32_t heights[3] = {uint32_t(c->height), uint32_t(c->height / 2), uint32_t(c->height / 2)};
    const size_t ySize = size_t(widths[0]) * heights[0];
    const size_t cSize = size_t(widths[1]) * heights[1];
    auto* buffer = static_cast<uint8_t*>(std::malloc(ySize + 2 * cSize));
    uint8_t* planes[3] = {buffer, buffer + ySize + cSize, buffer + ySize};  // Y, U, V as YV12
    uint32_t pitches[3];
    size_t textureBytes = 0;
    for (int p = 0; p < 3; ++p)
    {
        pitches[p] = (widths[p] + 63) / 64 * 64;
        textureBytes += size_t(pitches[p]) * heights[p];
    }
    uint8_t* textures[2] = {static_cast<uint8_t*>(aligned_alloc(64, textureBytes)),
                            static_cast<uint8_t*>(aligned_alloc(64, textureBytes))};
    std::atomic<bool> newFrame{false}, quit{false};
    uint32_t uploads = 0;
    std::thread uploader([&] {
        for (;;)
        {
            if (!newFrame.load(std::memory_order_acquire))
            {
                if (quit.load(std::memory_order_acquire))
                    return;
                std::this_thread::yield();
                continue;
            }
            uint8_t* to = textures[uploads % 2];
            for (int p = 0; p < 3; ++p)
            {
                for (uint32_t row = 0; row < heights[p]; ++row)
                    std::memcpy(to + size_t(row) * pitches[p], planes[p] + size_t(row) * widths[p], widths[p]);
                to += size_t(pitches[p]) * heights[p];
            }
            ++uploads;
            newFrame.store(false, std::memory_order_release);
            newFrame.notify_one();
        }
    });
    auto deliver = [&] {
        for (bool waiting = newFrame.load(std::memory_order_acquire); waiting;
             waiting = newFrame.load(std::memory_order_acquire))
            newFrame.wait(true, std::memory_order_acquire);
        for (int p = 0; p < 3; ++p)
            for (uint32_t row = 0; row < heights[p]; ++row)
                std::memcpy(planes[p] + size_t(row) * widths[p], frame->data[p] + size_t(row) * frame->linesize[p],
                            widths[p]);
        ++r.frames;
        newFrame.store(true, std::memory_order_release);
    };
    auto decode = [&](uint32_t frames) { decoder.Decode(frames, r.frames, deliver); };
    decode(1);
    while (newFrame.load(std::memory_order_acquire))
        std::this_thread::yield();
    r.seconds = Bench::WallTime([&] {
        decode(0);
        while (newFrame.load(std::memory_order_acquire))
            std::this_thread::yield();
    });
    quit.store(true, std::memory_order_release);
    uploader.join();
    const uint8_t* last = textures[(uploads - 1) % 2];
    for (uint32_t row = 0; row < heights[0]; ++row)
        r.lastY.insert(r.lastY.end(), last + size_t(row) * pitches[0], last + size_t(row) * pitches[0] + widths[0]);
    std::free(textures[0]);
    std::free(textures[1]);
    std::free(buffer);
    return r;
}

}  // namespace

KESTRO_BENCH_GROUP(Movies)
{
    const char* pair = "movie source decode and upload, 1280x720 VP8 vs libavcodec decode loop";
    if (!Bench::Wanted(pair))
        return;
    fFileIO::Initialise(nullptr);
    const std::string native = NativePath();
    std::vector<MovieFrameColour> colours;
    for (uint32_t i = 0; i < kFrames; ++i)
        colours.push_back({uint8_t(16 + i * 4), uint8_t(90 + i), uint8_t(160 - i)});
    MovieWriterOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.detailed = true;
    std::string error;
    const bool written = WriteTestMovie(native, colours, options, &error);
    Bench::Check(written, "the test movie could not be written: " + error);
    if (written)
    {
        const std::string engine = EnginePath(native);
        const Result ours = RunOurs(engine);
        const Result peer = RunPeer(native);
        Bench::Check(ours.frames == kFrames && peer.frames == kFrames, "a side decoded a different number of frames");
        Bench::Check(ours.lastY == peer.lastY, "the last frames differ");
        Bench::Pair(pair, kTarget, [&] { return RunOurs(engine).seconds; }, [&] { return RunPeer(native).seconds; });
        const char* shaped = "movie source decode and upload, 1280x720 VP8 vs libavcodec decode loop with an upload thread";
        if (Bench::Wanted(shaped))
        {
            const Result peerShaped = RunPeerShaped(native);
            Bench::Check(peerShaped.frames == kFrames, "the shaped peer decoded a different number of frames");
            Bench::Check(peerShaped.lastY == ours.lastY, "the shaped peer's last frame differs");
            Bench::Pair(shaped, kTarget, [&] { return RunOurs(engine).seconds; },
                        [&] { return RunPeerShaped(native).seconds; });
        }
    }
    std::remove(native.c_str());
    fFileIO::Shutdown();
}
