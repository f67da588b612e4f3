// The graphics device layer's counted objects, its choice and the virtual layer.
#include "application/GraphicsDevice.h"

#include "application/BaseGameLog.h"
#include "application/ShellCallLog.h"
#include "kestro/src/core/movie/f3dRecordingMovieDevice.h"
#include "kestro/src/platform/gpu/GpuRecording.h"
#include "render/device/f3dAdapterList.h"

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

class VirtualDevice final : public GraphicsDevice
{
public:
    VirtualDevice(uint32_t width, uint32_t height, bool* failDisplayModes)
        : m_backBuffer(new GraphicsBackBuffer(width, height)), m_failDisplayModes(failDisplayModes), m_movies(width, height, false)
    {
    }
    ~VirtualDevice() override { m_backBuffer->Release(); }
    bool BeginFrame() override { return true; }
    void EndFrame() override {}
    GraphicsBackBuffer* BackBuffer() override { return m_backBuffer; }
    bool ApplyDisplayMode(const GraphicsDisplayParameters& p) override
    {
        ShellCallLog::Recordf("Device.ApplyDisplayMode %ux%u mode %d", p.width, p.height, p.windowMode);
        if (*m_failDisplayModes)
            return false;
        m_backBuffer->Release();
        m_backBuffer = new GraphicsBackBuffer(p.width, p.height);
        m_movies.SetTargetSize(p.width, p.height);
        return true;
    }
    f3dMovieDevice* Movies() override { return &m_movies; }

private:
    GraphicsBackBuffer* m_backBuffer;
    bool* m_failDisplayModes;
    // Keeps no quads: the program draws movies for as long as it runs.
    f3dRecordingMovieDevice m_movies;
};

// The GPU back end (KESTRO_GRAPHICS) is chosen when the adapter list is made; a back end that
// was asked for and cannot run stops the program there.
GraphicsDeviceLayer* ChooseLayer()
{
    static VirtualGraphicsDeviceLayer s_virtual;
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

fArray<GraphicsAdapter> VirtualGraphicsDeviceLayer::DefaultAdapters()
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

GraphicsAdapterList* VirtualGraphicsDeviceLayer::CreateAdapterList()
{
    ShellCallLog::Record("Device.CreateAdapterList");
    // A configured inventory runs on a recording back end of its own; otherwise the process's
    // back end answers, and the default recording inventory is the virtual adapter.
    GpuPlatform* platform = nullptr;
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
            fLogBaseGameInfo("  output %u (monitor %lld):%s", uint32_t(j), (long long)a.outputs[j].monitorId, modes.CStr());
        }
    }
    return list;
}

VirtualGraphicsDeviceLayer::~VirtualGraphicsDeviceLayer() { delete m_configured; }

GraphicsDevice* VirtualGraphicsDeviceLayer::CreateDeviceAndSwapChain(GraphicsAdapterList*,
                                                                     const GraphicsDisplayParameters& p)
{
    ShellCallLog::Recordf("Device.CreateDeviceAndSwapChain %ux%u mode %d", p.width, p.height, p.windowMode);
    if (failDeviceCreation)
        return nullptr;
    return new (std::nothrow) VirtualDevice(p.width, p.height, &failDisplayModes);
}

GraphicsEffectPool* VirtualGraphicsDeviceLayer::CreateEffectPool(GraphicsDevice*)
{
    ShellCallLog::Record("Device.CreateEffectPool");
    return new (std::nothrow) GraphicsEffectPool();
}
