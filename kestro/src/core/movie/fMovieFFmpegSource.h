// The movie source over FFmpeg: any file libavformat reads (".wmv", ".webm" and the rest),
// through the engine's file layer. A decoding thread converts every video frame to YV12 of the
// opened size and hands it over through the texture renderer; decoded sound goes to an audio
// sink whose volume the volume converter sets. In real time frames are paced by their
// timestamps and dropped while the previous one is still untaken; otherwise every frame is
// delivered in order (tests, benchmarks).
#pragma once

#include "kestro/src/core/movie/fMovieVideoSource.h"

#include <condition_variable>
#include <mutex>
#include <thread>

class PlatformAudioSink;

class fMovieFFmpegSource final : public fMovieVideoSource
{
public:
    fMovieFFmpegSource(const fStringA& path, f3dMovieDevice* device, fMovieVolume* volume, bool realTime = true);
    ~fMovieFFmpegSource() override;

    bool Open() override;
    int64_t GetPosition() override;
    bool Seek(int64_t ms) override;
    bool Close() override;
    bool RequestStop() override;
    bool Run() override;
    bool Pause() override;
    bool Stop() override;

    // Frames handed to the render thread and dropped, since opening.
    uint64_t FramesDelivered() const { return m_delivered.load(std::memory_order_relaxed); }
    uint64_t FramesDropped() const { return m_dropped.load(std::memory_order_relaxed); }

protected:
    void ProcessEvents() override;

private:
    struct Decoder;
    enum class Step
    {
        Continue,
        Frame,
        End,
        Failed,  // a read, decode or conversion error: the source fails (state 7)
    };

    void ThreadMain();
    Step DecodeStep(std::unique_lock<std::mutex>& lock);
    Step ReceiveVideo(std::unique_lock<std::mutex>& lock);
    // False on a decode error.
    bool ReceiveAudio();
    // False when the frame was not handed over; *converted false when it could not be converted.
    bool DeliverFrame(std::unique_lock<std::mutex>& lock, const struct AVFrame* frame, bool* converted);
    void Shutdown();
    double NowSeconds() const;

    bool m_realTime;
    Decoder* m_dec = nullptr;
    PlatformAudioSink* m_sink = nullptr;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Under m_mutex.
    bool m_run = false;
    bool m_cue = false;
    bool m_rewind = false;       // the thread moves to m_rewindTo before anything else
    double m_rewindTo = 0.0;     // seconds
    double m_skipUntil = -1.0;   // frames stamped before this are decoded but not shown
    uint64_t m_seekRequests = 0; // Seek's tickets; the thread answers each with m_seekOk
    uint64_t m_seeksDone = 0;
    bool m_seekOk = false;
    bool m_clearSound = false;   // the next rewind drops the sink's queued sound
    bool m_quit = false;
    bool m_ended = false;
    double m_clockBase = 0.0;  // seconds: a frame is due at base + its timestamp
    double m_position = 0.0;   // timestamp of the last delivered frame
    std::atomic<bool> m_complete{false};
    std::atomic<bool> m_failed{false};
    std::atomic<uint64_t> m_delivered{0};
    std::atomic<uint64_t> m_dropped{0};
};
