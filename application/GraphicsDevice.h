// The graphics device layer as the shell uses it: adapters with their outputs and modes, the
// device with its swap chain and back buffer, display mode changes and the effect pool. Objects
// are counted; the last release on a thread other than the creating one defers the delete to the
// layer's deferred list, which the render thread empties.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"

#include <atomic>
#include <cstdint>
#include <thread>

class f3dAdapterList;
class f3dDevice;
class f3dMovieDevice;
class f3dxEffectPool;
class GpuRecordingPlatform;

struct GraphicsRefreshRate
{
    uint32_t numerator = 60;
    uint32_t denominator = 1;
};

struct GraphicsResolution
{
    uint32_t width = 0;
    uint32_t height = 0;
    fArray<GraphicsRefreshRate> refreshRates;
};

struct GraphicsOutput
{
    int64_t monitorId = -1;  // -1: not on a monitor the window system knows
    fStringA monitorName;    // the monitor's own name, else the output's device name
    fArray<GraphicsResolution> resolutions;
};

struct GraphicsAdapter
{
    static constexpr uint32_t kFeatureLevel11 = 0xB000;
    fStringA name;
    uint32_t featureLevel = kFeatureLevel11;
    uint64_t videoMemoryBytes = 2ull << 30;
    fArray<GraphicsOutput> outputs;
};

class GraphicsObject
{
public:
    GraphicsObject() : m_creator(std::this_thread::get_id()) {}
    virtual ~GraphicsObject() = default;
    GraphicsObject(const GraphicsObject&) = delete;
    GraphicsObject& operator=(const GraphicsObject&) = delete;

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    int32_t RefCount() const { return m_refCount.load(std::memory_order_relaxed); }

private:
    std::atomic<int32_t> m_refCount{1};
    std::thread::id m_creator;
};

class GraphicsAdapterList final : public GraphicsObject
{
public:
    ~GraphicsAdapterList() override;
    fArray<GraphicsAdapter> adapters;
    // The device layer's list the adapters were read from (one reference); the device is made on
    // it.
    f3dAdapterList* deviceAdapters = nullptr;
};

class GraphicsBackBuffer final : public GraphicsObject
{
public:
    GraphicsBackBuffer(uint32_t w, uint32_t h) : width(w), height(h) {}
    uint32_t width;
    uint32_t height;
};

// The shell's hold on the device's effect pool (one reference; null on devices of other layers).
class GraphicsEffectPool final : public GraphicsObject
{
public:
    explicit GraphicsEffectPool(f3dxEffectPool* p = nullptr) : pool(p) {}
    ~GraphicsEffectPool() override;
    f3dxEffectPool* pool;
};

struct GraphicsDisplayParameters
{
    void* window = nullptr;
    uint64_t adapter = 0;  // index in the device layer's adapter list
    uint64_t output = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    GraphicsRefreshRate refresh;
    int32_t windowMode = 0;
    bool flags[2] = {true, true};
    uint8_t startFlags[2] = {0, 0};  // the device-creation start settings
};

class GraphicsDevice : public GraphicsObject
{
public:
    virtual bool BeginFrame() = 0;
    virtual void EndFrame() = 0;
    // The current back buffer (not counted for the caller; take a reference to keep it).
    virtual GraphicsBackBuffer* BackBuffer() = 0;
    // Resizes the swap chain and switches the mode; false leaves the old mode.
    virtual bool ApplyDisplayMode(const GraphicsDisplayParameters& parameters) = 0;
    // The device's movie operations (plane textures, effects, quads, render targets); null on a
    // device without them. Lives as long as the device.
    virtual f3dMovieDevice* Movies() { return nullptr; }
    // The device layer's device behind this one (not counted); null for devices of other layers.
    virtual f3dDevice* Device3d() { return nullptr; }
    // While the scene renderer presents (at its frame's begin) and its output target clears the
    // back buffer, EndFrame only ends the device frame; the presents it made are added to the
    // device's count when it stops.
    virtual void SetScenePresents(bool on) {}
    virtual void AddScenePresents(uint64_t presented, uint64_t failed) {}
};

class GraphicsDeviceLayer
{
public:
    virtual ~GraphicsDeviceLayer() = default;
    virtual const char* Name() const = 0;
    // Each with a count of 1 for the caller; null on failure.
    virtual GraphicsAdapterList* CreateAdapterList() = 0;
    virtual GraphicsDevice* CreateDeviceAndSwapChain(GraphicsAdapterList* adapters,
                                                     const GraphicsDisplayParameters& parameters) = 0;
    virtual GraphicsEffectPool* CreateEffectPool(GraphicsDevice* device) = 0;
    // True after CreateAdapterList failed because the graphics back end asked for is not
    // available; the layer has logged why.
    virtual bool BackEndUnavailable() const { return false; }

    // The process's layer: the device layer's, whose adapter list comes from the GPU back end
    // that KESTRO_GRAPHICS names.
    static GraphicsDeviceLayer* Get();
    // Replaces the layer (tests); returns the previous one.
    static GraphicsDeviceLayer* Set(GraphicsDeviceLayer* layer);
    // Frees the objects whose last release came from another thread.
    static void ReleaseDeferred();
    static uint64_t DeferredCount();
};

// The layer over the graphics device layer: the adapter list and the device with its swap chain on
// the GPU back end that KESTRO_GRAPHICS names (or on a recording back end of a configured
// inventory), frames between the device's frame ends, and movie operations carried out on the
// processor. Calls go to the shell's call log.
class f3dGraphicsDeviceLayer final : public GraphicsDeviceLayer
{
public:
    // One adapter "Kestro Virtual Adapter" at feature level 11.0 with two outputs on monitors 0
    // and 1, each with 1280x720, 1600x900 and 1920x1080 at 30 and 60 Hz.
    static fArray<GraphicsAdapter> DefaultAdapters();

    ~f3dGraphicsDeviceLayer() override;
    const char* Name() const override { return "f3d"; }
    GraphicsAdapterList* CreateAdapterList() override;
    GraphicsDevice* CreateDeviceAndSwapChain(GraphicsAdapterList* adapters,
                                             const GraphicsDisplayParameters& parameters) override;
    GraphicsEffectPool* CreateEffectPool(GraphicsDevice* device) override;
    bool BackEndUnavailable() const override { return m_backEndUnavailable; }

    // Empty: the default adapters. Held only while a test configures the layer, so that the
    // process's layer owns no memory of the engine heap at exit.
    fArray<GraphicsAdapter> adapters;
    bool failDeviceCreation = false;
    bool failDisplayModes = false;
    // The recording back end of the configured inventory; null until an adapter list was made
    // from `adapters`.
    GpuRecordingPlatform* ConfiguredPlatform() const;

private:
    // The recording back end of a configured inventory.
    GpuRecordingPlatform* m_configured = nullptr;
    bool m_backEndUnavailable = false;
};
