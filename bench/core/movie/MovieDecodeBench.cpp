// Decoding a 1280x720 movie through the movie source (decoding thread, YV12 hand-over, upload
// of every frame into the recording device's planes) against a plain libavcodec decode loop that
// copies every frame into one preallocated buffer. Both sides open the same file with the same
// decoder settings and decode every frame; the last frame's planes are compared outside the
// timing. Both sides open the file and hand over the first frame before their clock starts (our
// decoding thread starts at opening), then decode the rest against the wall clock, since ours waits
// for its decoding thread.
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

Result RunPeer(const std::string& nativePath)
{
    Result r;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, nativePath.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0)
        std::abort();
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (avcodec_parameters_to_context(c, format->streams[stream]->codecpar) < 0 || avcodec_open2(c, codec, nullptr) < 0)
        std::abort();
    const size_t ySize = size_t(c->width) * c->height;
    const size_t cSize = size_t(c->width / 2) * (c->height / 2);
    auto* buffer = static_cast<uint8_t*>(std::malloc(ySize + 2 * cSize));
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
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
    bool drained = false;
    // Decodes until `frames` frames were copied (0: to the end).
    auto decode = [&](uint32_t frames) {
        for (;;)
        {
            const int got = avcodec_receive_frame(c, frame);
            if (got >= 0)
            {
                copy();
                if (frames && r.frames == frames)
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
    };
    decode(1);
    r.seconds = Bench::WallTime([&] { decode(0); });
    r.lastY.assign(buffer, buffer + ySize);
    std::free(buffer);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&c);
    avformat_close_input(&format);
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
    }
    std::remove(native.c_str());
    fFileIO::Shutdown();
}
