// The recording GPU back end: the headless default and the test vehicle. Adapters, outputs,
// modes, format support and feature levels come from a configurable inventory; buffers and
// textures live in CPU memory with real maps, copies and resolves of plain formats; every call is
// logged and any call can be made to fail. Thread-safe: the log and the injections take a mutex,
// which a call skips while nothing is logged or injected (the headless game's frames).
#pragma once

#include "kestro/src/platform/gpu/GpuPlatform.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct GpuRecordingOutputConfig
{
    std::string deviceName;
    std::string friendlyName;  // empty: the monitor has no name of its own
    int64_t monitor = 0;
    std::vector<GpuModeDesc> modes;
    bool failModeList = false;  // GetDisplayModeList answers kGpuFail
};

struct GpuRecordingFormatRow
{
    bool known = true;          // false: CheckFormatSupport answers kGpuFail
    uint32_t support = 0;
    uint32_t sampleCounts = 0;  // bit n: n samples have a quality level
};

struct GpuRecordingAdapterConfig
{
    std::string description = "Kestro Recording Adapter";
    uint32_t vendorId = 0, deviceId = 0, subSysId = 0, revision = 0;
    uint64_t videoMemory = 2ull << 30;
    uint32_t featureLevel = kGpuFeatureLevel_11_0;
    bool failProbe = false;  // devices cannot be made on this adapter
    bool computeOn10x = true;
    std::vector<GpuRecordingOutputConfig> outputs;
    // Rows by platform format; formats not listed take DefaultFormatRow.
    std::map<uint32_t, GpuRecordingFormatRow> formats;
};

struct GpuRecordingConfig
{
    std::vector<GpuRecordingAdapterConfig> adapters;

    // One adapter "Kestro Virtual Adapter" at 11_0 with two outputs on monitors 0 and 1, each with
    // 1280x720, 1600x900 and 1920x1080 at 30 and 60 Hz.
    static GpuRecordingConfig Default();
    // Support of a format the inventory does not list: every plain colour, depth and
    // block-compressed format is known; 1, 2, 4 and 8 samples for renderable ones.
    static GpuRecordingFormatRow DefaultFormatRow(uint32_t format);
};

// Bytes of one element (one 4x4 block for compressed formats) and the block width; 0 when the
// back end has no storage rule for the format.
uint32_t GpuRecordingFormatBytes(uint32_t format, uint32_t* blockWidth);

class GpuRecordingPlatform final : public GpuPlatform
{
public:
    explicit GpuRecordingPlatform(GpuRecordingConfig config = GpuRecordingConfig::Default());

    const char* Name() const override { return "recording"; }
    GpuResult CreateFactory(GpuFactory** factory) override;
    GpuResult CreateDevice(GpuAdapter* adapter, const uint32_t* levels, uint32_t levelCount, GpuDevice** device,
                           uint32_t* level, GpuContext** context) override;

    // The inventory; change it before creating factories.
    GpuRecordingConfig config;
    // Factories list GpuRecordingConfig::Default() in place of `config`, made afresh for each, so
    // that a process-wide instance holds no memory between uses.
    bool defaultInventory = false;
    // Fault injection for the device's guarded shutdown: the last release of a platform device
    // raises SIGSEGV, as a driver fault inside the release would.
    bool faultOnDeviceRelease = false;

    // The next `times` calls of the named operation ("CreateBlendState", "CheckFormatSupport",
    // "CreateDevice", ...) after `skip` successful ones answer `result`.
    void FailCall(const char* call, GpuResult result, uint32_t skip = 0, uint32_t times = 1);
    void ClearFailures();
    // Logs a call and answers the injected result for it (kGpuOk when none).
    GpuResult Record(const char* call);
    // The same, keeping the call's arguments as text in the detail log ("Call a b c").
    GpuResult Record(const char* call, const std::string& arguments);
    // As Record with arguments, whose text `words()` makes only while calls are logged.
    template <class Words>
    GpuResult RecordWith(const char* call, Words&& words)
    {
        if (m_logging.load(std::memory_order_relaxed))
            return Record(call, words());
        return Record(call);
    }

    // Calls with their arguments, for the calls that log them (draws, clears, state and bindings).
    std::vector<std::string> Details() const;

    std::vector<std::string> Log() const;
    uint32_t CallCount(const char* call) const;
    void ClearLog();
    // Off: calls are not logged (long stress runs).
    void SetLogging(bool on);

    // On: each present keeps a copy of the swap chain's buffer as it was presented (tests that
    // read what a frame showed); off by default, since it copies the whole buffer every frame.
    void KeepPresentedFrames(bool on);
    // The buffer's rows (tightly packed, `rowBytes` each) at the last present while keeping was on;
    // empty before one.
    std::vector<uint8_t> LastPresentedFrame(uint32_t* rowBytes = nullptr) const;
    // Called by the swap chains' presents with the buffer's rows (swap-chain formats pack them).
    void KeepPresented(const uint8_t* rows, size_t bytes, uint32_t rowBytes);
    bool KeepsPresentedFrames() const;

private:
    struct Injection
    {
        GpuResult result;
        uint32_t skip;
        uint32_t times;
    };
    mutable std::mutex m_lock;
    std::vector<std::string> m_log;
    std::vector<std::string> m_details;
    std::map<std::string, uint32_t> m_counts;
    std::map<std::string, Injection> m_failures;
    // Written under the lock, read without it by the calls' fast path.
    std::atomic<bool> m_logging{true};
    std::atomic<bool> m_injecting{false};  // m_failures is not empty
    bool m_keepPresents = false;
    std::vector<uint8_t> m_presented;
    uint32_t m_presentedRowBytes = 0;
};
