// Decoding a 1280x720 movie through the movie source (decoding thread, YV12 hand-over, upload
// of every frame into the recording device's planes) against the same work on one thread in
// turn: a libavcodec decode loop that copies each frame into one YV12 buffer and uploads it into
// one of two sets of the same device's plane textures before it decodes the next. Both sides
// open the same file with the same decoder settings and decode every frame; the last frame's
// planes are compared outside the timing. Reported beside it: the decode loop that only copies
// each frame into one buffer (no upload), and the peer in ours' shape, its frames handed to an
// upload thread that copies each into one of two textures. Both sides open the file and hand over the first frame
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

// One preallocated YV12 buffer (Y, then V, then U) that a decoded frame is copied into row by row.
struct PeerFrameBuffer
{
    uint32_t widths[3];
    uint32_t heights[3];
    uint8_t* buffer;
    uint8_t* planes[3];  // Y, U, V

    explicit PeerFrameBuffer(const AVCodecContext* c)
        : widths{uint32_t(c->width), uint32_t(c->width / 2), uint32_t(c->width / 2)},
          heights{uint32_t(c->height), uint32_t(c->height / 2), uint32_t(c->height / 2)}
    {
        const size_t ySize = size_t(widths[0]) * heights[0], cSize = size_t(widths[1]) * heights[1];
        buffer = static_cast<uint8_t*>(std::malloc(ySize + 2 * cSize));
        planes[0] = buffer;
        planes[1] = buffer + ySize + cSize;
        planes[2] = buffer + ySize;
    }
    ~PeerFrameBuffer() { std::free(buffer); }
    PeerFrameBuffer(const PeerFrameBuffer&) = delete;
    PeerFrameBuffer& operator=(const PeerFrameBuffer&) = delete;

    void CopyFrom(const AVFrame* frame)
    {
        for (int p = 0; p < 3; ++p)
            for (uint32_t row = 0; row < heights[p]; ++row)
                std::memcpy(planes[p] + size_t(row) * widths[p], frame->data[p] + size_t(row) * frame->linesize[p],
                            widths[p]);
    }
};

Result RunPeer(const std::string& nativePath)
{
    Result r;
    PeerDecoder decoder(nativePath);
    PeerFrameBuffer yv12(decoder.c);
    auto copy = [&] {
        yv12.CopyFrom(decoder.frame);
        ++r.frames;
    };
    // Decodes until `frames` frames were copied (0: to the end).
    auto decode = [&](uint32_t frames) { decoder.Decode(frames, r.frames, copy); };
    decode(1);
    r.seconds = Bench::WallTime([&] { decode(0); });
    r.lastY.assign(yv12.planes[0], yv12.planes[0] + size_t(yv12.widths[0]) * yv12.heights[0]);
    return r;
}

// The plain form of ours's work, on one thread: decode a frame, copy it into the YV12 buffer,
// upload its planes into the back set of two sets of plane textures on the same kind of device
// (Y, then V, then U, locked row by row at the textures' pitch, as the source uploads), make that
// set the front and give the old front's device resources back, then decode the next.
Result RunPeerInTurn(const std::string& nativePath)
{
    Result r;
    PeerDecoder decoder(nativePath);
    PeerFrameBuffer yv12(decoder.c);
    f3dRecordingMovieDevice device(kWidth, kHeight);
    f3dTexture* sets[2][3];
    for (auto& set : sets)
        for (int p = 0; p < 3; ++p)
            set[p] = device.CreateTexture2D(kFormatR8Unorm, yv12.widths[p], yv12.heights[p], 1, kTextureCpuWrite);
    uint32_t front = 0;
    auto deliver = [&] {
        yv12.CopyFrom(decoder.frame);
        f3dTexture* const* back = sets[front ^ 1];
        for (int p : {0, 2, 1})
        {
            uint8_t* data = nullptr;
            uint32_t pitch = 0;
            if (!device.Lock(back[p], &data, &pitch))
                std::abort();
            for (uint32_t row = 0; row < yv12.heights[p]; ++row)
                std::memcpy(data + size_t(row) * pitch, yv12.planes[p] + size_t(row) * yv12.widths[p], yv12.widths[p]);
            device.Unlock(back[p]);
        }
        front ^= 1;
        for (f3dTexture* t : sets[front ^ 1])
            device.ReleaseDeviceResource(t);
        ++r.frames;
    };
    auto decode = [&](uint32_t frames) { decoder.Decode(frames, r.frames, deliver); };
    decode(1);
    r.seconds = Bench::WallTime([&] { decode(0); });
    r.lastY = device.Plane(sets[front][0]);
    for (auto& set : sets)
        for (f3dTexture* t : set)
            device.ReleaseTexture(t);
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
    PeerFrameBuffer yv12(decoder.c);
    const uint32_t* widths = yv12.widths;
    const uint32_t* heights = yv12.heights;
    uint8_t* const* planes = yv12.planes;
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
        yv12.CopyFrom(decoder.frame);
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
    return r;
}

}  // namespace

KESTRO_BENCH_GROUP(Movies)
{
    const char* pair = "movie source decode and upload, 1280x720 VP8 vs libavcodec decode loop";
    const char* inTurn = "movie source decode and upload, 1280x720 VP8 vs libavcodec decode, copy and upload in turn on one thread";
    const char* shaped = "movie source decode and upload, 1280x720 VP8 vs libavcodec decode loop with an upload thread";
    if (!Bench::Wanted(pair) && !Bench::Wanted(inTurn) && !Bench::Wanted(shaped))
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
        if (Bench::Wanted(inTurn))
        {
            const Result peerInTurn = RunPeerInTurn(native);
            Bench::Check(peerInTurn.frames == kFrames, "the in-turn peer decoded a different number of frames");
            Bench::Check(peerInTurn.lastY == ours.lastY, "the in-turn peer's last frame differs");
            Bench::Pair(inTurn, kTarget, [&] { return RunOurs(engine).seconds; },
                        [&] { return RunPeerInTurn(native).seconds; });
        }
        // Reported: a decode loop that uploads nothing, and the same work in ours's two-thread shape;
        // what separates ours from them is the render thread reading each frame the decoding thread
        // wrote on another core, which the source's hand-off prescribes.
        Bench::Pair(pair, 0.0, [&] { return RunOurs(engine).seconds; }, [&] { return RunPeer(native).seconds; });
        if (Bench::Wanted(shaped))
        {
            const Result peerShaped = RunPeerShaped(native);
            Bench::Check(peerShaped.frames == kFrames, "the shaped peer decoded a different number of frames");
            Bench::Check(peerShaped.lastY == ours.lastY, "the shaped peer's last frame differs");
            Bench::Pair(shaped, 0.0, [&] { return RunOurs(engine).seconds; },
                        [&] { return RunPeerShaped(native).seconds; });
        }
    }
    std::remove(native.c_str());
    fFileIO::Shutdown();
}
