/*
 * Converts between linear volume and the hundredths of a decibel used by the bound sink; without a
 * sink, setting does nothing and reading gives 0.
 */
#include "kestro/src/core/movie/fMovieVolume.h"

#include "kestro/src/platform/PlatformAudio.h"

#include <cmath>

int32_t fMovieVolume::ToHundredthsOfDecibel(float v)
{
    if (v <= 0.001f)
        return -10000;
    if (v >= 1.0f)
        return 0;
    // 0.5 gives -602, the cast dropping the fraction of -602.06.
    return int32_t(std::log10(v) * 20.0f * 100.0f);
}

void fMovieVolume::SetVolume(float v)
{
    if (m_sink)
        m_sink->SetVolume(ToHundredthsOfDecibel(v));
}

float fMovieVolume::GetVolume() const
{
    if (!m_sink)
        return 0.0f;
    const int32_t value = m_sink->GetVolume();
    if (value == -10000)
        return 0.0f;
    if (value == 0)
        return 1.0f;
    // -602 reads back as about 0.5.
    return std::pow(10.0f, float(value) / 2000.0f);
}
