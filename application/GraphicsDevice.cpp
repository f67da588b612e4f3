// The shell's graphics layer: its counted objects, the choice of back end and the device over the device layer.
#include "application/GraphicsDevice.h"

#include "application/BaseGameLog.h"
#include "application/ShellCallLog.h"
#include "kestro/src/platform/gpu/GpuRecording.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/platform/PlatformWindow.h"
#include "render/device/f3dAdapterList.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dMovieFace.h"
#include "render/device/f3dxEffectPool.h"
#include "render/device/f3dTexture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace
{
std::mutex& DeferredLock()
{
    static std::mutex s_lock;
    return s_lock;
}
std::vector<GraphicsObject*>& Deferred()
{
    static std::vector<GraphicsObject*> s_list;
    return s_list;
}

// The shell's device: the graphics device layer's device and swap chain, made on the render
// thread (the device-owner thread). Each frame's end presents what the frame drew into the back
// buffer, then clears the back buffer for the next frame (which may draw before its device frame
// begins: the movie face draws ahead of the render systems).
class LayerDevice final : public GraphicsDevice
{
public:
    LayerDevice(f3dDevice* device, uint32_t width, uint32_t height, bool* failDisplayModes)
        : m_device(device), m_backBuffer(new GraphicsBackBuffer(width, height)), m_failDisplayModes(failDisplayModes),
          m_movies(new (std::nothrow) f3dMovieFace(device))
    {
        ClearBackBuffer();
    }
    ~LayerDevice() override
    {
        delete m_movies;
        m_backBuffer->Release();
        fLogBaseGameInfo("graphics: %llu frame(s) presented, %llu failed; releasing the device",
                         (unsigned long long)m_presented, (unsigned long long)m_failedPresents);
        m_device->Release();
    }
    bool BeginFrame() override { return m_device->BeginFrame(); }
    f3dDevice* Device3d() override { return m_device; }
    void EndFrame() override
    {
        if (m_scenePresents)
        {
            m_device->EndFrame();
            return;
        }
        if (GpuSucceeded(m_device->Present()))
            ++m_presented;
        else
            ++m_failedPresents;
        // After the present: a resize inside it has made the back buffer anew.
        ClearBackBuffer();
        m_device->EndFrame();
    }
    GraphicsBackBuffer* BackBuffer() override { return m_backBuffer; }
    void SetScenePresents(bool on) override { m_scenePresents = on; }
    void AddScenePresents(uint64_t presented, uint64_t failed) override
    {
        m_presented += presented;
        m_failedPresents += failed;
    }
    bool ApplyDisplayMode(const GraphicsDisplayParameters& p) override
    {
        ShellCallLog::Recordf("Device.ApplyDisplayMode %ux%u mode %d", p.width, p.height, p.windowMode);
        if (*m_failDisplayModes)
            return false;
        const f3dDisplaySettings settings = SettingsFor(m_device->Adapters(), p);
        // A change of size resizes the back buffer inside.
        if (!m_device->ApplyDisplayMode(&settings))
            return false;
        m_backBuffer->Release();
        m_backBuffer = new GraphicsBackBuffer(p.width, p.height);
        ClearBackBuffer();
        return true;
    }
    f3dMovieDevice* Movies() override { return m_movies; }
    f3dMovieFace* MovieFace() { return m_movies; }

    // The device layer's settings of the shell's parameters: the mode of the output that matches
    // the size and rate (the first otherwise), a fixed back-buffer size, presents on the blank.
    static f3dDisplaySettings SettingsFor(f3dAdapterList* adapters, const GraphicsDisplayParameters& p)
    {
        f3dDisplaySettings s;
        const PlatformWindowBackend* windows = PlatformWindow::Get();
        // Only a window of the window system can be presented to; headless frames stay off screen.
        s.window = windows && std::strcmp(windows->Name(), "sdl") == 0 ? p.window : nullptr;
        s.windowed = p.windowMode == 1 ? 0 : 1;
        s.outputIndex = uint32_t(p.output);
        s.format = kBackBufferFormat;
        s.width = p.width;
        s.height = p.height;
        s.vsync = 1;
        s.syncInterval = 1;
        s.fixedSize = 1;
        if (adapters && p.adapter < adapters->AdapterCount())
        {
            const f3dAdapterEntry& a = adapters->Adapter(uint32_t(p.adapter));
            if (s.outputIndex < a.outputs.Count())
            {
                const fArray<GpuModeDesc>& modes = a.outputs[s.outputIndex].modes;
                for (uint32_t m = 0; m < modes.Count(); ++m)
                    if (modes[m].width == p.width && modes[m].height == p.height &&
                        modes[m].refreshRate.numerator == p.refresh.numerator &&
                        modes[m].refreshRate.denominator == p.refresh.denominator)
                    {
                        s.modeIndex = m;
                        break;
                    }
            }
            else
                s.windowed = 1;
        }
        return s;
    }

private:
    // Opaque black.
    void ClearBackBuffer()
    {
        f3dContext* context = m_device->ImmediateContext();
        context->SetRenderTarget(0, m_device->BackBufferView());
        context->Clear(0x1, 0xFF000000u, 0.0f, 0);
    }

    // R8G8B8A8 unorm.
    static constexpr uint32_t kBackBufferFormat = 35;
    f3dDevice* m_device;
    GraphicsBackBuffer* m_backBuffer;
    bool* m_failDisplayModes;
    // Movies through the device, with the effect pool the shell makes for it.
    f3dMovieFace* m_movies;
    uint64_t m_presented = 0;
    uint64_t m_failedPresents = 0;
    bool m_scenePresents = false;
};

// The GPU back end (KESTRO_GRAPHICS) is chosen when the adapter list is made; a back end that
// was asked for and cannot run stops the program there.
GraphicsDeviceLayer* ChooseLayer()
{
    static f3dGraphicsDeviceLayer s_virtual;
    return &s_virtual;
}

// A configured inventory as the recording back end's: each adapter with its outputs and every
// resolution's refresh rates as consecutive modes.
GpuRecordingConfig InventoryOf(const fArray<GraphicsAdapter>& adapters)
{
    GpuRecordingConfig config;
    for (const GraphicsAdapter& a : adapters)
    {
        GpuRecordingAdapterConfig ac;
        ac.description = a.name.CStr();
        ac.featureLevel = a.featureLevel;
        ac.videoMemory = a.videoMemoryBytes;
        uint32_t index = 1;
        for (const GraphicsOutput& o : a.outputs)
        {
            GpuRecordingOutputConfig oc;
            oc.deviceName = "\\\\.\\DISPLAY" + std::to_string(index++);
            oc.monitor = o.monitorId;
            for (const GraphicsResolution& r : o.resolutions)
                for (const GraphicsRefreshRate& rate : r.refreshRates)
                    oc.modes.push_back(GpuModeDesc{r.width, r.height, {rate.numerator, rate.denominator},
                                                   kGpuFormat_R8G8B8A8_UNORM, 0, 0});
            ac.outputs.push_back(std::move(oc));
        }
        config.adapters.push_back(std::move(ac));
    }
    return config;
}

// The shell's view of the device layer's adapter list: adapters with their outputs, and each
// output's modes grouped by resolution in the order the output lists them.
void ReadAdapterList(const f3dAdapterList& list, fArray<GraphicsAdapter>& out)
{
    for (uint32_t i = 0; i < list.AdapterCount(); ++i)
    {
        const f3dAdapterEntry& entry = list.Adapter(i);
        f3dAdapterInfo info;
        list.GetAdapterInfo(i, &info);
        GraphicsAdapter a;
        a.name = info.description;
        a.featureLevel = entry.featureLevel;
        a.videoMemoryBytes = info.dedicatedVideoMemory;
        for (uint32_t j = 0; j < entry.outputs.Count(); ++j)
        {
            f3dMonitorName monitor;
            list.GetMonitorName(i, j, &monitor);
            GraphicsOutput o;
            o.monitorId = monitor.monitor;
            o.monitorName = monitor.name;
            for (const GpuModeDesc& m : entry.outputs[j].modes)
            {
                if (o.resolutions.Count() == 0 || o.resolutions.Back().width != m.width ||
                    o.resolutions.Back().height != m.height)
                {
                    GraphicsResolution r;
                    r.width = m.width;
                    r.height = m.height;
                    o.resolutions.PushBack(r);
                }
                o.resolutions.Back().refreshRates.PushBack({m.refreshRate.numerator, m.refreshRate.denominator});
            }
            a.outputs.PushBack(o);
        }
        out.PushBack(a);
    }
}

GraphicsDeviceLayer*& Current()
{
    static GraphicsDeviceLayer* s_layer = ChooseLayer();
    return s_layer;
}
}  // namespace

void GraphicsObject::Release()
{
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (std::this_thread::get_id() == m_creator)
    {
        delete this;
        return;
    }
    std::lock_guard<std::mutex> lock(DeferredLock());
    Deferred().push_back(this);
}

GraphicsDeviceLayer* GraphicsDeviceLayer::Get() { return Current(); }

GraphicsDeviceLayer* GraphicsDeviceLayer::Set(GraphicsDeviceLayer* layer)
{
    GraphicsDeviceLayer* previous = Current();
    Current() = layer;
    return previous;
}

void GraphicsDeviceLayer::ReleaseDeferred()
{
    std::vector<GraphicsObject*> list;
    {
        std::lock_guard<std::mutex> lock(DeferredLock());
        list.swap(Deferred());
    }
    for (GraphicsObject* object : list)
        delete object;
    // Device-layer objects dropped off the render thread (the adapter list among them).
    f3dObject::DrainDeferred();
}

uint64_t GraphicsDeviceLayer::DeferredCount()
{
    std::lock_guard<std::mutex> lock(DeferredLock());
    return Deferred().size();
}

fArray<GraphicsAdapter> f3dGraphicsDeviceLayer::DefaultAdapters()
{
    fArray<GraphicsAdapter> adapters;
    GraphicsAdapter adapter;
    adapter.name = "Kestro Virtual Adapter";
    for (int64_t monitor = 0; monitor < 2; ++monitor)
    {
        GraphicsOutput output;
        output.monitorId = monitor;
        const uint32_t sizes[][2] = {{1280, 720}, {1600, 900}, {1920, 1080}};
        for (const auto& size : sizes)
        {
            GraphicsResolution resolution;
            resolution.width = size[0];
            resolution.height = size[1];
            resolution.refreshRates.PushBack({30, 1});
            resolution.refreshRates.PushBack({60, 1});
            output.resolutions.PushBack(resolution);
        }
        adapter.outputs.PushBack(output);
    }
    adapters.PushBack(adapter);
    return adapters;
}

GraphicsAdapterList::~GraphicsAdapterList()
{
    if (deviceAdapters)
        deviceAdapters->Release();
}

GraphicsAdapterList* f3dGraphicsDeviceLayer::CreateAdapterList()
{
    ShellCallLog::Record("Device.CreateAdapterList");
    // A configured inventory runs on a recording back end of its own; otherwise the process's
    // back end answers, and the default recording inventory is the virtual adapter.
    GpuPlatform* platform = nullptr;
    m_backEndUnavailable = false;
    if (adapters.Count() != 0)
    {
        if (!m_configured)
            m_configured = new (std::nothrow) GpuRecordingPlatform(InventoryOf(adapters));
        else
            m_configured->config = InventoryOf(adapters);
        platform = m_configured;
    }
    else
    {
        const char* error = nullptr;
        platform = GpuPlatform::Get(&error);
        if (!platform)
        {
            fLogBaseGameError("graphics: %s", error ? error : "no graphics back end");
            m_backEndUnavailable = true;
            return nullptr;
        }
    }
    auto* list = new (std::nothrow) GraphicsAdapterList();
    if (!list)
        return nullptr;
    // Made here, on the render thread: that thread becomes the device-owner thread.
    list->deviceAdapters = new (std::nothrow) f3dAdapterList(platform);
    if (!list->deviceAdapters)
    {
        list->Release();
        return nullptr;
    }
    ReadAdapterList(*list->deviceAdapters, list->adapters);
    fLogBaseGameInfo("graphics back end: %s, %u adapter(s)", platform->Name(), list->deviceAdapters->AdapterCount());
    for (uint64_t i = 0; i < list->adapters.Count(); ++i)
    {
        const GraphicsAdapter& a = list->adapters[i];
        fLogBaseGameInfo("adapter %u: \"%s\", feature level %x, %u output(s)", uint32_t(i), a.name.CStr(),
                         a.featureLevel, uint32_t(a.outputs.Count()));
        for (uint64_t j = 0; j < a.outputs.Count(); ++j)
        {
            fStringA modes;
            for (const GraphicsResolution& r : a.outputs[j].resolutions)
            {
                char text[64];
                int n = snprintf(text, sizeof text, " %ux%u@", r.width, r.height);
                modes.AppendChars(text, uint64_t(n));
                for (uint64_t k = 0; k < r.refreshRates.Count(); ++k)
                {
                    n = snprintf(text, sizeof text, "%s%u/%u", k ? "," : "", r.refreshRates[k].numerator,
                                 r.refreshRates[k].denominator);
                    modes.AppendChars(text, uint64_t(n));
                }
            }
            fLogBaseGameInfo("  output %u (monitor %lld, \"%s\"):%s", uint32_t(j), (long long)a.outputs[j].monitorId,
                             a.outputs[j].monitorName.CStr() ? a.outputs[j].monitorName.CStr() : "", modes.CStr());
        }
    }
    return list;
}

f3dGraphicsDeviceLayer::~f3dGraphicsDeviceLayer() { delete m_configured; }

GpuRecordingPlatform* f3dGraphicsDeviceLayer::ConfiguredPlatform() const { return m_configured; }

GraphicsDevice* f3dGraphicsDeviceLayer::CreateDeviceAndSwapChain(GraphicsAdapterList* adapters,
                                                                     const GraphicsDisplayParameters& p)
{
    ShellCallLog::Recordf("Device.CreateDeviceAndSwapChain %ux%u mode %d", p.width, p.height, p.windowMode);
    if (failDeviceCreation || !adapters || !adapters->deviceAdapters)
        return nullptr;
    f3dAdapterList* list = adapters->deviceAdapters;
    const uint32_t adapter = p.adapter < list->AdapterCount() ? uint32_t(p.adapter) : 0;
    // The shell asks for a window of its size; full screen follows through ApplyDisplayMode.
    GraphicsDisplayParameters windowed = p;
    windowed.windowMode = 0;
    const f3dDisplaySettings settings = LayerDevice::SettingsFor(list, windowed);
    f3dDevice* device = f3dDevice::CreateDeviceAndSwapChain(list, adapter, settings, p.startFlags);
    if (!device)
    {
        fLogBaseGameError("graphics: %s", list->ErrorText().CStr() ? list->ErrorText().CStr() : "no device");
        return nullptr;
    }
    fLogBaseGameInfo("graphics: device and swap chain (%ux%u, %s) made on thread %lld, the device-owner thread %lld",
                     p.width, p.height, settings.window ? "window" : "off screen", (long long)fGetUniqueThreadNumber(),
                     (long long)device->OwnerThreadNumber());
    return new (std::nothrow) LayerDevice(device, p.width, p.height, &failDisplayModes);
}

GraphicsEffectPool::~GraphicsEffectPool()
{
    if (pool)
    {
        pool->Release();
        fLogBaseGameInfo("graphics: effect pool released");
    }
}

GraphicsEffectPool* f3dGraphicsDeviceLayer::CreateEffectPool(GraphicsDevice* device)
{
    ShellCallLog::Record("Device.CreateEffectPool");
    // Made on the render thread right after the device: its owner slot is the render thread's.
    f3dDevice* device3d = device ? device->Device3d() : nullptr;
    f3dxEffectPool* pool = device3d ? new (std::nothrow) f3dxEffectPool(device3d) : nullptr;
    if (pool)
    {
        if (auto* face = static_cast<LayerDevice*>(device)->MovieFace())
            face->SetEffectPool(pool);
        fLogBaseGameInfo("graphics: effect pool made on thread %lld, owner slot %u", (long long)fGetUniqueThreadNumber(),
                         pool->OwnerSlot());
    }
    return new (std::nothrow) GraphicsEffectPool(pool);
}
