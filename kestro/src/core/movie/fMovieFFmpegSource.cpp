// The decoding thread runs while the movie plays or cues its first frame; every other state
// leaves it asleep. Seeking (back to the start, or to a time) happens on that thread, so FFmpeg's
// contexts are touched by one thread at a time: the opener before the thread starts, then the
// thread alone. Every read, decode or conversion error but the end of the stream fails the source.
#include "kestro/src/core/movie/fMovieFFmpegSource.h"

#include "kestro/src/core/files/fFile.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/movie/f3dMovieDevice.h"
#include "kestro/src/core/movie/fMovieVolume.h"
#include "kestro/src/platform/PlatformAudio.h"

#include "kestro/src/core/movie/ffmpeg/fFFmpegLibrary.h"

#include <emmintrin.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

KESTRO_LOG_CHANNEL(g_logMovie, "fMovie2_fMovie2");

namespace
{
// Copies a row into the hand-over buffer with streaming stores: the render thread reads the
// buffer next, on another core, so the decoding thread's copy claims no lines from that core's
// cache and leaves none of its own behind. The caller fences before it publishes the frame.
void StreamHandOverRow(uint8_t* to, const uint8_t* from, size_t bytes)
{
    const size_t head = std::min(bytes, size_t(-reinterpret_cast<uintptr_t>(to) & 15u));
    std::memcpy(to, from, head);
    size_t i = head;
    for (; i + 16 <= bytes; i += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    std::memcpy(to + i, from + i, bytes - i);
}

constexpr int kIoBuffer = 64 * 1024;
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// A frame's buffer is sized by the file, and the engine heap keeps the region of every size it
// was asked for: under fuzzing, frames up to the texture limit would fill a smoke run's memory
// limit with retained regions, so they stay small there.
constexpr uint32_t kMaxFrameSize = 2048;
#else
constexpr uint32_t kMaxFrameSize = kMaxTextureSize;
#endif

// Loaded by Open before any decoder exists; every other FFmpeg call comes after a successful Open.
const fFFmpegLibrary& MovieFFmpeg()
{
    return *fFFmpegLibrary::Get();
}

// FFmpeg reads through the engine's file layer, so movies live wherever content is mounted.
int ReadPacket(void* opaque, uint8_t* buffer, int size)
{
    const int64_t n = static_cast<fFile*>(opaque)->Read(buffer, uint64_t(size));
    if (n < 0)
        return AVERROR(EIO);
    return n == 0 ? AVERROR_EOF : int(n);
}

int64_t SeekFile(void* opaque, int64_t offset, int whence)
{
    fFile* file = static_cast<fFile*>(opaque);
    switch (whence & ~AVSEEK_FORCE)
    {
    case AVSEEK_SIZE: return file->GetSize();
    case SEEK_SET: return file->SetPosition(uint64_t(offset));
    case SEEK_CUR: return file->SetPosition(file->GetPosition() + uint64_t(offset));
    case SEEK_END: return file->SetPosition(uint64_t(file->GetSize() + offset));
    default: return -1;
    }
}
}  // namespace

struct fMovieFFmpegSource::Decoder
{
    fFile* file = nullptr;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    int videoStream = -1;
    int audioStream = -1;
    SwsContext* scale = nullptr;
    SwrContext* resample = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    double videoTimeBase = 0.0;
    bool drained = false;
    std::vector<float> samples;
    // The scaler's vector code writes past the last pixel of a row (ten bytes for a 6 x 16
    // picture), so it scales into these padded planes and the rows are copied out.
    std::vector<uint8_t> scaled;

    ~Decoder()
    {
        MovieFFmpeg().avcodec_free_context(&video);
        MovieFFmpeg().avcodec_free_context(&audio);
        if (format)
            MovieFFmpeg().avformat_close_input(&format);
        if (io)
        {
            MovieFFmpeg().av_freep(&io->buffer);
            MovieFFmpeg().avio_context_free(&io);
        }
        MovieFFmpeg().sws_freeContext(scale);
        MovieFFmpeg().swr_free(&resample);
        MovieFFmpeg().av_packet_free(&packet);
        MovieFFmpeg().av_frame_free(&frame);
        delete file;
    }
};

fMovieFFmpegSource::fMovieFFmpegSource(const fStringA& path, f3dMovieDevice* device, fMovieVolume* volume,
                                       bool realTime)
    : fMovieVideoSource(path, device, volume), m_realTime(realTime)
{
}

fMovieFFmpegSource::~fMovieFFmpegSource()
{
    Shutdown();
}

double fMovieFFmpegSource::NowSeconds() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace
{
AVCodecContext* OpenDecoder(AVFormatContext* format, int stream)
{
    const AVCodecParameters* params = format->streams[stream]->codecpar;
    const AVCodec* codec = MovieFFmpeg().avcodec_find_decoder(params->codec_id);
    if (!codec)
        return nullptr;
    AVCodecContext* c = MovieFFmpeg().avcodec_alloc_context3(codec);
    // Damaged data is an error, not something to conceal: the source then fails.
    if (c)
        c->err_recognition |= AV_EF_EXPLODE;
    if (!c || MovieFFmpeg().avcodec_parameters_to_context(c, params) < 0 || MovieFFmpeg().avcodec_open2(c, codec, nullptr) < 0)
    {
        MovieFFmpeg().avcodec_free_context(&c);
        return nullptr;
    }
    return c;
}
}  // namespace

bool fMovieFFmpegSource::Open()
{
    if (GetState() != kClosed || m_thread.joinable())
        return false;
    const char* missing = nullptr;
    if (!fFFmpegLibrary::Get(&missing))
    {
        fLogWarn(g_logMovie, "fMovie2", "%s: cannot be played: FFmpeg is not available (%s)", m_path.CStr(), missing);
        return false;
    }
    auto* d = new Decoder;
    bool ok = false;
    do
    {
        d->file = new fFile(m_path, FileOpenRead, 65536);
        if (!d->file->Open())
            break;
        auto* buffer = static_cast<uint8_t*>(MovieFFmpeg().av_malloc(kIoBuffer));
        if (!buffer)
            break;
        d->io = MovieFFmpeg().avio_alloc_context(buffer, kIoBuffer, 0, d->file, &ReadPacket, nullptr, &SeekFile);
        if (!d->io)
        {
            MovieFFmpeg().av_free(buffer);
            break;
        }
        d->format = MovieFFmpeg().avformat_alloc_context();
        if (!d->format)
            break;
        d->format->pb = d->io;
        // Damaged container data is reported rather than skipped over.
        d->format->error_recognition |= AV_EF_EXPLODE;
        if (MovieFFmpeg().avformat_open_input(&d->format, nullptr, nullptr, nullptr) < 0)
            break;  // the format context is freed on failure
        if (MovieFFmpeg().avformat_find_stream_info(d->format, nullptr) < 0)
            break;
        d->videoStream = MovieFFmpeg().av_find_best_stream(d->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (d->videoStream < 0)
            break;
        d->video = OpenDecoder(d->format, d->videoStream);
        if (!d->video)
            break;
        // The size comes from the file: nothing that no texture can hold.
        const int w = d->video->width, h = d->video->height;
        if (w <= 0 || h <= 0 || uint32_t(w) > kMaxFrameSize || uint32_t(h) > kMaxFrameSize)
        {
            fLogWarn(g_logMovie, "fMovie2", "%s: refused frame size %dx%d", m_path.CStr(), w, h);
            break;
        }
        const AVRational tb = d->format->streams[d->videoStream]->time_base;
        d->videoTimeBase = av_q2d(tb);
        d->audioStream = MovieFFmpeg().av_find_best_stream(d->format, AVMEDIA_TYPE_AUDIO, -1, d->videoStream, nullptr, 0);
        if (d->audioStream >= 0)
        {
            d->audio = OpenDecoder(d->format, d->audioStream);
            if (d->audio)
            {
                AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
                if (MovieFFmpeg().swr_alloc_set_opts2(&d->resample, &stereo, AV_SAMPLE_FMT_FLT, d->audio->sample_rate,
                                        &d->audio->ch_layout, d->audio->sample_fmt, d->audio->sample_rate, 0,
                                        nullptr) < 0 ||
                    MovieFFmpeg().swr_init(d->resample) < 0)
                {
                    MovieFFmpeg().swr_free(&d->resample);
                    MovieFFmpeg().avcodec_free_context(&d->audio);
                }
            }
            if (!d->audio)
                d->audioStream = -1;
        }
        d->packet = MovieFFmpeg().av_packet_alloc();
        d->frame = MovieFFmpeg().av_frame_alloc();
        if (!d->packet || !d->frame || !m_renderer.SetMediaType(uint32_t(w), uint32_t(h)))
            break;
        m_width = uint32_t(w);
        m_height = uint32_t(h);
        m_duration = d->format->duration > 0 ? d->format->duration / (AV_TIME_BASE / 1000) : 0;
        ok = true;
    } while (false);
    if (!ok)
    {
        delete d;
        fLogWarn(g_logMovie, "fMovie2", "%s: cannot be played", m_path.CStr());
        return false;
    }
    m_dec = d;
    m_sink = PlatformAudio::CreateSink();
    if (d->audio && !m_sink->Open(uint32_t(d->audio->sample_rate), 2))
        fLogWarn(g_logMovie, "fMovie2", "%s: no audio output", m_path.CStr());
    if (m_volume)
        m_volume->Bind(m_sink);
    m_formatCode = 3;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_run = false;
        m_cue = true;  // paused with the first frame in hand
        m_rewind = m_quit = m_ended = false;
        m_position = 0.0;
    }
    m_complete.store(false);
    m_failed.store(false);
    SetState(kOpened);
    m_thread = std::thread([this] { ThreadMain(); });
    return true;
}

void fMovieFFmpegSource::ThreadMain()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_quit)
    {
        if (m_rewind)
        {
            m_rewind = false;
            const double target = m_rewindTo;
            const int64_t at = int64_t(target * double(AV_TIME_BASE));
            const bool sought = MovieFFmpeg().av_seek_frame(m_dec->format, -1, at, AVSEEK_FLAG_BACKWARD) >= 0;
            MovieFFmpeg().avformat_flush(m_dec->format);
            MovieFFmpeg().avcodec_flush_buffers(m_dec->video);
            if (m_dec->audio)
                MovieFFmpeg().avcodec_flush_buffers(m_dec->audio);
            m_dec->drained = false;
            m_ended = false;
            m_position = target;
            m_skipUntil = target > 0.0 ? target : -1.0;
            m_clockBase = NowSeconds() - target;
            // Sound queued before a stop or a seek must not play on; the thread clears it here,
            // after its own last submit of the old position. (The end of the stream keeps the
            // queued tail playing.)
            if (m_clearSound && m_sink)
                m_sink->Clear();
            m_clearSound = false;
            m_seekOk = sought;
            m_seeksDone = m_seekRequests;
            m_wake.notify_all();
            continue;
        }
        if ((!m_run && !m_cue) || m_ended)
        {
            m_wake.wait(lock);
            continue;
        }
        const Step step = DecodeStep(lock);
        if (step == Step::Frame)
            m_cue = false;
        else if (step == Step::End || step == Step::Failed)
        {
            m_ended = true;
            m_cue = false;
            if (step == Step::Failed)
            {
                fLogWarn(g_logMovie, "fMovie2", "%s: cannot be decoded further", m_path.CStr());
                m_failed.store(true, std::memory_order_release);
            }
            else if (m_run)
                m_complete.store(true, std::memory_order_release);
        }
    }
}

// One unit of work: a decoded frame handed over, one packet read, or the end of the stream.
// Called and returns with the lock held; FFmpeg work runs without it.
fMovieFFmpegSource::Step fMovieFFmpegSource::DecodeStep(std::unique_lock<std::mutex>& lock)
{
    const Step pending = ReceiveVideo(lock);
    if (pending != Step::Continue)
        return pending;
    if (m_dec->drained)
        return Step::End;
    lock.unlock();
    const int r = MovieFFmpeg().av_read_frame(m_dec->format, m_dec->packet);
    bool failed = false;
    if (r == AVERROR_EOF)
    {
        // The end: the decoder gives what it still holds.
        MovieFFmpeg().avcodec_send_packet(m_dec->video, nullptr);
        m_dec->drained = true;
    }
    else if (r < 0)
        failed = true;
    else
    {
        if (m_dec->packet->stream_index == m_dec->videoStream)
        {
            const int sent = MovieFFmpeg().avcodec_send_packet(m_dec->video, m_dec->packet);
            failed = sent < 0 && sent != AVERROR(EAGAIN);
        }
        else if (m_dec->packet->stream_index == m_dec->audioStream)
        {
            const int sent = MovieFFmpeg().avcodec_send_packet(m_dec->audio, m_dec->packet);
            failed = (sent < 0 && sent != AVERROR(EAGAIN)) || !ReceiveAudio();
        }
        MovieFFmpeg().av_packet_unref(m_dec->packet);
    }
    lock.lock();
    return failed ? Step::Failed : Step::Continue;
}

fMovieFFmpegSource::Step fMovieFFmpegSource::ReceiveVideo(std::unique_lock<std::mutex>& lock)
{
    lock.unlock();
    const int r = MovieFFmpeg().avcodec_receive_frame(m_dec->video, m_dec->frame);
    lock.lock();
    if (r == AVERROR_EOF)
        return Step::End;
    if (r == AVERROR(EAGAIN))
        return Step::Continue;
    if (r < 0)
        return Step::Failed;
    bool converted = true;
    const bool delivered = DeliverFrame(lock, m_dec->frame, &converted);
    MovieFFmpeg().av_frame_unref(m_dec->frame);
    if (!converted)
        return Step::Failed;
    return delivered ? Step::Frame : Step::Continue;
}

bool fMovieFFmpegSource::DeliverFrame(std::unique_lock<std::mutex>& lock, const AVFrame* frame, bool* converted)
{
    int64_t ts = frame->best_effort_timestamp;
    const double pts = ts == AV_NOPTS_VALUE ? m_position : double(ts) * m_dec->videoTimeBase;
    // A seek lands on the key frame before its time: the frames up to the time are decoded only.
    if (m_skipUntil >= 0.0)
    {
        if (pts + 1e-6 < m_skipUntil)
            return false;
        m_skipUntil = -1.0;
    }
    if (m_realTime && !m_cue)
    {
        // Paced by the clock; a pause holds the frame, a rewind or close drops it.
        for (;;)
        {
            if (m_quit || m_rewind)
                return false;
            if (!m_run)
            {
                m_wake.wait(lock);
                continue;
            }
            const double wait = m_clockBase + pts - NowSeconds();
            if (wait <= 0.0)
                break;
            m_wake.wait_for(lock, std::chrono::duration<double>(wait));
        }
        if (m_renderer.HasNewFrame())
        {
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            m_position = pts;
            return false;
        }
    }
    else
    {
        lock.unlock();
        const bool taken = m_renderer.WaitUntilTaken([this] {
            std::lock_guard<std::mutex> hold(m_mutex);
            return m_quit || m_rewind;
        });
        lock.lock();
        if (!taken)
            return false;
    }
    // Every frame becomes YV12 of the opened size, whatever size and layout it was decoded in;
    // a frame already in that size and layout is copied plane by plane.
    const uint32_t w = m_renderer.Width(), h = m_renderer.Height();
    const uint32_t cw = m_renderer.ChromaWidth(), ch = m_renderer.ChromaHeight();
    uint8_t* planes[4] = {m_renderer.PlaneY(), m_renderer.PlaneU(), m_renderer.PlaneV(), nullptr};
    const bool direct = (frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P) &&
                        uint32_t(frame->width) == w && uint32_t(frame->height) == h;
    if (!direct)
    {
        // Full-range planes are taken as they are, as the direct copy takes them: a movie whose
        // frames change size keeps its brightness.
        const AVPixelFormat from =
            frame->format == AV_PIX_FMT_YUVJ420P ? AV_PIX_FMT_YUV420P : AVPixelFormat(frame->format);
        m_dec->scale = MovieFFmpeg().sws_getCachedContext(m_dec->scale, frame->width, frame->height, from,
                                            int(w), int(h), AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_dec->scale)
        {
            *converted = false;
            return false;
        }
    }
    lock.unlock();
    if (direct)
    {
        const uint32_t widths[3] = {w, cw, cw};
        const uint32_t heights[3] = {h, ch, ch};
        for (int p = 0; p < 3; ++p)
            for (uint32_t row = 0; row < heights[p]; ++row)
                StreamHandOverRow(planes[p] + uint64_t(row) * widths[p],
                                  frame->data[p] + int64_t(row) * frame->linesize[p], widths[p]);
    }
    else
    {
        // Rows are 64-byte aligned with 64 bytes to spare, and each plane has a spare row.
        const uint32_t widths[3] = {w, cw, cw};
        const uint32_t heights[3] = {h, ch, ch};
        int strides[4] = {0, 0, 0, 0};
        size_t offsets[3] = {0, 0, 0};
        size_t total = 0;
        for (int p = 0; p < 3; ++p)
        {
            strides[p] = int(((widths[p] + 63u) & ~63u) + 64u);
            offsets[p] = total;
            total += size_t(strides[p]) * (heights[p] + 1);
        }
        m_dec->scaled.resize(total + 63);
        uint8_t* base = m_dec->scaled.data();
        base += (64 - reinterpret_cast<uintptr_t>(base) % 64) % 64;
        uint8_t* scratch[4] = {base + offsets[0], base + offsets[1], base + offsets[2], nullptr};
        MovieFFmpeg().sws_scale(m_dec->scale, frame->data, frame->linesize, 0, frame->height, scratch, strides);
        for (int p = 0; p < 3; ++p)
            for (uint32_t row = 0; row < heights[p]; ++row)
                StreamHandOverRow(planes[p] + uint64_t(row) * widths[p],
                                  scratch[p] + size_t(row) * size_t(strides[p]), widths[p]);
    }
    // The streamed rows are seen before the frame is.
    _mm_sfence();
    m_renderer.MarkNewFrame();
    lock.lock();
    m_position = pts;
    m_delivered.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool fMovieFFmpegSource::ReceiveAudio()
{
    int r;
    while ((r = MovieFFmpeg().avcodec_receive_frame(m_dec->audio, m_dec->frame)) >= 0)
    {
        const int frames = MovieFFmpeg().swr_get_out_samples(m_dec->resample, m_dec->frame->nb_samples);
        if (frames > 0)
        {
            m_dec->samples.resize(size_t(frames) * 2);
            uint8_t* out = reinterpret_cast<uint8_t*>(m_dec->samples.data());
            const int n = MovieFFmpeg().swr_convert(m_dec->resample, &out, frames, const_cast<const uint8_t**>(m_dec->frame->extended_data),
                                      m_dec->frame->nb_samples);
            if (n > 0)
                m_sink->Submit(m_dec->samples.data(), uint32_t(n));
        }
        MovieFFmpeg().av_frame_unref(m_dec->frame);
    }
    return r == AVERROR(EAGAIN) || r == AVERROR_EOF;
}

void fMovieFFmpegSource::ProcessEvents()
{
    if (m_failed.load(std::memory_order_acquire))
    {
        SetState(kFailed);
        return;
    }
    if (!m_complete.exchange(false, std::memory_order_acq_rel))
        return;
    // The end of the stream: back to the start, and on again when looping.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rewind = true;
        m_rewindTo = 0.0;
        m_run = false;
    }
    m_wake.notify_all();
    m_renderer.Wake();
    SetState(kReady);
    if (m_loop)
        Run();
}

bool fMovieFFmpegSource::Run()
{
    if (!m_dec)
    {
        SetState(kFailed);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_run = true;
        m_clockBase = NowSeconds() - m_position;
    }
    if (m_sink)
        m_sink->SetPaused(false);
    m_wake.notify_all();
    SetState(kPlaying);
    return true;
}

bool fMovieFFmpegSource::Pause()
{
    if (!m_dec)
    {
        SetState(kFailed);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_run = false;
    }
    if (m_sink)
        m_sink->SetPaused(true);
    m_wake.notify_all();
    SetState(kPaused);
    return true;
}

bool fMovieFFmpegSource::Stop()
{
    if (!m_dec)
    {
        SetState(kFailed);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_run = false;
        m_rewind = true;
        m_rewindTo = 0.0;
        m_clearSound = true;
    }
    if (m_sink)
    {
        m_sink->SetPaused(true);
        m_sink->Clear();
    }
    m_wake.notify_all();
    m_renderer.Wake();
    SetState(kReady);
    return true;
}

bool fMovieFFmpegSource::RequestStop()
{
    const int32_t s = GetState();
    if (s < kReady || s > 5)
        return false;
    if (s == kPlaying)
        Stop();
    SetState(kStopRequested);
    return true;
}

// Only while ready, paused, playing or stop-requested. The decoding thread moves the stream and
// answers; a source that is not playing then cues the frame at the new time.
bool fMovieFFmpegSource::Seek(int64_t ms)
{
    const int32_t s = GetState();
    if (!m_dec || !m_thread.joinable() || s < kReady || s > 5 || ms < 0)
        return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_rewind = true;
    m_rewindTo = double(ms) / 1000.0;
    const uint64_t ticket = ++m_seekRequests;
    m_clearSound = true;
    if (!m_run)
        m_cue = true;
    m_wake.notify_all();
    lock.unlock();
    m_renderer.Wake();
    lock.lock();
    m_wake.wait(lock, [&] { return m_seeksDone >= ticket || m_quit; });
    return m_seeksDone >= ticket && m_seekOk;
}

int64_t fMovieFFmpegSource::GetPosition()
{
    if (!m_dec)
        return -1;
    std::lock_guard<std::mutex> lock(m_mutex);
    return int64_t(m_position * 1000.0);
}

void fMovieFFmpegSource::Shutdown()
{
    if (m_thread.joinable())
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_renderer.Wake();
        m_thread.join();
    }
    delete m_dec;
    m_dec = nullptr;
    if (m_volume)
        m_volume->Bind(nullptr);
    if (m_sink)
    {
        m_sink->Close();
        delete m_sink;
    }
    m_sink = nullptr;
}

bool fMovieFFmpegSource::Close()
{
    Shutdown();
    ReleaseResources();
    SetState(kClosed);
    return true;
}
