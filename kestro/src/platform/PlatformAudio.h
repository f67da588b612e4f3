// The audio sink movies send their decoded sound to: interleaved float samples and a volume in
// hundredths of a decibel (-10000 silent, 0 full). Null by default; SDL2 audio with
// KESTRO_AUDIO=sdl (null again when SDL2's library does not load or no audio device opens). The output's channel count answers
// the game's speaker query.
#pragma once

#include <cstdint>

class PlatformAudioSink
{
public:
    virtual ~PlatformAudioSink() = default;
    virtual const char* Name() const = 0;
    // Any thread. The volume is applied to the samples submitted after it.
    virtual void SetVolume(int32_t hundredthsOfDecibel) = 0;
    virtual int32_t GetVolume() const = 0;
    // The decoding thread: the format once, then samples.
    virtual bool Open(uint32_t sampleRate, uint32_t channels) = 0;
    virtual void Submit(const float* interleaved, uint32_t frames) = 0;
    virtual void Close() = 0;
    // The source's thread, while its decoding thread may submit: a paused sink holds its queued
    // sound; clearing drops it (a stop or a seek, so the old sound does not play on).
    virtual void SetPaused(bool paused) = 0;
    virtual void Clear() = 0;

    // The linear gain of a volume in hundredths of a decibel.
    static float GainOf(int32_t hundredthsOfDecibel);
};

namespace PlatformAudio
{
// A new sink of the process's kind; the caller owns it.
PlatformAudioSink* CreateSink();
// Tests: sinks come from this factory from now on (null: the process's kind again).
using SinkFactory = PlatformAudioSink* (*)();
void SetSinkFactory(SinkFactory factory);
// Channels of the main sound output: 2 headless (and when no device answers); the default output
// device's channel count with KESTRO_AUDIO=sdl.
uint32_t OutputChannelCount();
}  // namespace PlatformAudio
