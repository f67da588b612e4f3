// The volume converter of a movie source: linear 0..1 to hundredths of a decibel on the source's
// audio sink (-10000 silent at 0.001 and below, 0 at 1 and above).
#pragma once

#include <cstdint>

class PlatformAudioSink;

class fMovieVolume
{
public:
    virtual ~fMovieVolume() = default;
    virtual void Bind(PlatformAudioSink* sink) { m_sink = sink; }
    virtual void SetVolume(float linear);
    virtual float GetVolume() const;

    static int32_t ToHundredthsOfDecibel(float linear);

private:
    PlatformAudioSink* m_sink = nullptr;
};
