// Null and SDL2 audio sinks. The SDL2 sink queues scaled samples on its own device.
#include "kestro/src/platform/PlatformAudio.h"

#include "kestro/src/platform/DebugOutput.h"
#include "kestro/src/platform/SdlLibrary.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

// Plays decoded float samples through SDL2's audio queue, or swallows them in a sink that only
// remembers its volume. CreateSink decides on each call: an installed factory wins, then the
// KESTRO_AUDIO variable and the presence of SDL2's library. An SDL sink has to be opened before
// Submit has any effect. Volume and pause are kept in atomics, so both may be set before Open or
// from another thread. GainOf turns the stored volume into the factor applied to a whole submitted
// block.
float PlatformAudioSink::GainOf(int32_t v)
{
    if (v <= -10000)
        return 0.0f;
    if (v >= 0)
        return 1.0f;
    // 2000 hundredths of a decibel are a factor of ten in amplitude: -2000 gives 0.1 and -600
    // about 0.5. The cut-off above makes -10000 exact silence, where the formula would still give
    // 0.00001.
    return std::pow(10.0f, float(v) / 2000.0f);
}

namespace
{
class NullAudioSink final : public PlatformAudioSink
{
public:
    const char* Name() const override { return "null"; }
    void SetVolume(int32_t v) override { m_volume.store(v, std::memory_order_relaxed); }
    int32_t GetVolume() const override { return m_volume.load(std::memory_order_relaxed); }
    bool Open(uint32_t, uint32_t) override { return true; }
    void Submit(const float*, uint32_t) override {}
    void Close() override {}
    void SetPaused(bool) override {}
    void Clear() override {}

private:
    std::atomic<int32_t> m_volume{0};
};

class SdlAudioSink final : public PlatformAudioSink
{
public:
    ~SdlAudioSink() override { Close(); }
    const char* Name() const override { return "sdl"; }
    void SetVolume(int32_t v) override { m_volume.store(v, std::memory_order_relaxed); }
    int32_t GetVolume() const override { return m_volume.load(std::memory_order_relaxed); }
    bool Open(uint32_t sampleRate, uint32_t channels) override
    {
        Close();
        if (!fSdlStartSubsystems(SDL_INIT_AUDIO))
            return false;
        // Recorded before the device is opened, so that Close still balances the start when the
        // opening fails.
        m_subsystem = true;
        SDL_AudioSpec want{};
        want.freq = int(sampleRate);
        want.format = AUDIO_F32SYS;
        want.channels = uint8_t(channels);
        want.samples = 1024;
        // With no callback set, the device takes its sound from SDL_QueueAudio. The last 0 allows
        // no format changes, so SDL converts for the hardware and Submit can send floats at the
        // requested rate.
        m_device = fSdl().SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (m_device == 0)
            return false;
        m_channels = channels;
        // SDL opens a device paused, so a sink already set to play needs this call to start.
        fSdl().SDL_PauseAudioDevice(m_device, m_paused.load(std::memory_order_relaxed) ? 1 : 0);
        return true;
    }
    void SetPaused(bool paused) override
    {
        m_paused.store(paused, std::memory_order_relaxed);
        if (m_device)
            fSdl().SDL_PauseAudioDevice(m_device, paused ? 1 : 0);
    }
    void Clear() override
    {
        if (m_device)
            fSdl().SDL_ClearQueuedAudio(m_device);
    }
    void Submit(const float* samples, uint32_t frames) override
    {
        if (m_device == 0)
            return;
        const float gain = GainOf(GetVolume());
        // A frame holds one sample per channel: 1024 stereo frames become 2048 floats, or 8192
        // bytes queued. SDL copies them, so the next call can reuse the buffer.
        m_scratch.resize(size_t(frames) * m_channels);
        for (size_t i = 0; i < m_scratch.size(); ++i)
            m_scratch[i] = samples[i] * gain;
        fSdl().SDL_QueueAudio(m_device, m_scratch.data(), uint32_t(m_scratch.size() * sizeof(float)));
    }
    void Close() override
    {
        if (m_device)
            fSdl().SDL_CloseAudioDevice(m_device);
        m_device = 0;
        if (m_subsystem)
            fSdlStopSubsystems(SDL_INIT_AUDIO);
        m_subsystem = false;
    }

private:
    std::atomic<int32_t> m_volume{0};
    std::atomic<bool> m_paused{true};  // a source opens paused, cueing its first frame
    SDL_AudioDeviceID m_device = 0;
    uint32_t m_channels = 2;
    bool m_subsystem = false;
    std::vector<float> m_scratch;
};
}  // namespace

namespace PlatformAudio
{
namespace
{
std::atomic<SinkFactory> g_factory{nullptr};
}

void SetSinkFactory(SinkFactory factory) { g_factory.store(factory, std::memory_order_release); }

PlatformAudioSink* CreateSink()
{
    if (const SinkFactory factory = g_factory.load(std::memory_order_acquire))
        return factory();
    const char* wanted = getenv("KESTRO_AUDIO");
    // Without SDL2's library the sink is the null one, as for any sink that cannot start.
    if (wanted && std::strcmp(wanted, "sdl") == 0 && fSdlLibrary::Get())
        return new SdlAudioSink;
    return new NullAudioSink;
}

uint32_t OutputChannelCount()
{
    constexpr uint32_t kHeadlessChannels = 2;
    const char* wanted = getenv("KESTRO_AUDIO");
    if (!wanted || std::strcmp(wanted, "sdl") != 0 || !fSdlLibrary::Get())
        return kHeadlessChannels;
    if (!fSdlStartSubsystems(SDL_INIT_AUDIO))
        return kHeadlessChannels;
    SDL_AudioSpec spec{};
    char* name = nullptr;
    const bool found = fSdl().SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0 && spec.channels != 0;
    // SDL allocated the name, so SDL's own free has to release it.
    fSdl().SDL_free(name);
    fSdlStopSubsystems(SDL_INIT_AUDIO);
    return found ? uint32_t(spec.channels) : kHeadlessChannels;
}
}  // namespace PlatformAudio
