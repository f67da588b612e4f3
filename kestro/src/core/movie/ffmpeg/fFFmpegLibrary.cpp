// Opens FFmpeg's libraries by the sonames of the headers' major versions, so a newer ABI on the
// machine is never taken for the one this code was compiled against.
#include "kestro/src/core/movie/ffmpeg/fFFmpegLibrary.h"

#include "kestro/src/core/memory/fMemorySystem.h"
#include "kestro/src/core/threads/ThreadContext.h"
#include "kestro/src/platform/PlatformSharedLibrary.h"

namespace
{
using fFFmpegLoadResult = PlatformLoadedLibrary<fFFmpegLibrary>;

// Opens the five libraries, then fills the table from them. No step's outcome is checked here:
// everything runs through even after a failure, and Get asks the result whether the table may be
// used.
fFFmpegLoadResult LoadFFmpeg()
{
    fFFmpegLoadResult r;
    // The static initialisers of the libraries' C++ dependencies allocate with the program's
    // operator new and free from static destructors at exit, after the engine heaps are gone:
    // what they build goes to the bootstrap heap, which lives as long as the process.
    fMemorySystem& memory = fMemorySystem::Instance();
    fPushHeap(memory.BootstrapHeap());
    // AV_STRINGIFY expands the version macro before quoting it, so a header with major 99 would
    // ask for "libavutil.so.99". libavutil comes first because the other four depend on it.
    void* util = r.load.Open("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR));
    void* codec = r.load.Open("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR));
    void* format = r.load.Open("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR));
    void* scale = r.load.Open("libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR));
    void* resample = r.load.Open("libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR));
    // The initialisers run inside the opens, so the bootstrap heap is needed only up to here; left
    // pushed, it would also receive unrelated later allocations.
    fPopHeap();
    fFFmpegLibrary& a = r.api;
// One name serves as both symbol and member: (util, av_free) becomes Bind(util, "av_free",
// &a.av_free), so the two cannot drift apart. A function added to the header's table needs a line
// here as well, or its pointer stays null.
#define KESTRO_FFMPEG_BIND(lib, fn) r.load.Bind(lib, #fn, &a.fn)
    // The first argument must be the library that exports the symbol, which the prefix does not
    // always tell: av_find_best_stream and av_read_frame come from libavformat.
    KESTRO_FFMPEG_BIND(util, av_channel_layout_copy);
    KESTRO_FFMPEG_BIND(format, av_find_best_stream);
    KESTRO_FFMPEG_BIND(util, av_frame_alloc);
    KESTRO_FFMPEG_BIND(util, av_frame_free);
    KESTRO_FFMPEG_BIND(util, av_frame_get_buffer);
    KESTRO_FFMPEG_BIND(util, av_frame_make_writable);
    KESTRO_FFMPEG_BIND(util, av_frame_unref);
    KESTRO_FFMPEG_BIND(util, av_free);
    KESTRO_FFMPEG_BIND(util, av_freep);
    KESTRO_FFMPEG_BIND(format, av_interleaved_write_frame);
    KESTRO_FFMPEG_BIND(util, av_malloc);
    KESTRO_FFMPEG_BIND(util, av_opt_set);
    // The packet functions belong to libavcodec, although the frame functions they are used with
    // live in libavutil.
    KESTRO_FFMPEG_BIND(codec, av_packet_alloc);
    KESTRO_FFMPEG_BIND(codec, av_packet_free);
    KESTRO_FFMPEG_BIND(codec, av_packet_rescale_ts);
    KESTRO_FFMPEG_BIND(codec, av_packet_unref);
    KESTRO_FFMPEG_BIND(format, av_read_frame);
    KESTRO_FFMPEG_BIND(format, av_seek_frame);
    KESTRO_FFMPEG_BIND(format, av_write_trailer);
    KESTRO_FFMPEG_BIND(codec, avcodec_alloc_context3);
    KESTRO_FFMPEG_BIND(codec, avcodec_find_decoder);
    KESTRO_FFMPEG_BIND(codec, avcodec_find_encoder);
    KESTRO_FFMPEG_BIND(codec, avcodec_flush_buffers);
    KESTRO_FFMPEG_BIND(codec, avcodec_free_context);
    KESTRO_FFMPEG_BIND(codec, avcodec_open2);
    KESTRO_FFMPEG_BIND(codec, avcodec_parameters_from_context);
    KESTRO_FFMPEG_BIND(codec, avcodec_parameters_to_context);
    KESTRO_FFMPEG_BIND(codec, avcodec_receive_frame);
    KESTRO_FFMPEG_BIND(codec, avcodec_receive_packet);
    KESTRO_FFMPEG_BIND(codec, avcodec_send_frame);
    KESTRO_FFMPEG_BIND(codec, avcodec_send_packet);
    KESTRO_FFMPEG_BIND(format, avformat_alloc_context);
    KESTRO_FFMPEG_BIND(format, avformat_alloc_output_context2);
    KESTRO_FFMPEG_BIND(format, avformat_close_input);
    KESTRO_FFMPEG_BIND(format, avformat_find_stream_info);
    KESTRO_FFMPEG_BIND(format, avformat_flush);
    KESTRO_FFMPEG_BIND(format, avformat_free_context);
    KESTRO_FFMPEG_BIND(format, avformat_new_stream);
    KESTRO_FFMPEG_BIND(format, avformat_open_input);
    KESTRO_FFMPEG_BIND(format, avformat_write_header);
    // The avio functions are part of libavformat and have no library of their own.
    KESTRO_FFMPEG_BIND(format, avio_alloc_context);
    KESTRO_FFMPEG_BIND(format, avio_closep);
    KESTRO_FFMPEG_BIND(format, avio_context_free);
    KESTRO_FFMPEG_BIND(format, avio_open);
    KESTRO_FFMPEG_BIND(resample, swr_alloc_set_opts2);
    KESTRO_FFMPEG_BIND(resample, swr_convert);
    KESTRO_FFMPEG_BIND(resample, swr_free);
    KESTRO_FFMPEG_BIND(resample, swr_get_out_samples);
    KESTRO_FFMPEG_BIND(resample, swr_init);
    KESTRO_FFMPEG_BIND(scale, sws_freeContext);
    KESTRO_FFMPEG_BIND(scale, sws_getCachedContext);
    KESTRO_FFMPEG_BIND(scale, sws_scale);
#undef KESTRO_FFMPEG_BIND
    return r;
}
}  // namespace

// Callers must test the result for null before using any entry.
const fFFmpegLibrary* fFFmpegLibrary::Get(const char** failure)
{
    // The language runs this initialiser once, and threads arriving meanwhile wait for it. A
    // failed load is kept like a good one, so later calls report the same failure without trying
    // again.
    static const fFFmpegLoadResult s_loaded = LoadFFmpeg();
    return s_loaded.Table(failure);
}
