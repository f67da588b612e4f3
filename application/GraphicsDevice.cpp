// The graphics device layer's counted objects, its choice and the virtual layer.
#include "application/GraphicsDevice.h"

#include "application/BaseGameLog.h"
#include "application/ShellCallLog.h"
#include "kestro/src/core/movie/f3dRecordingMovieDevice.h"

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

GraphicsDeviceLayer* ChooseLayer()
{
    static VirtualGraphicsDeviceLayer s_virtual;
    const char* wanted = getenv("KESTRO_GRAPHICS");
    if (wanted && wanted[0] && strcmp(wanted, "virtual") != 0)
        fLogBaseGameWarn("graphics layer \"%s\" is not available; using the virtual layer", wanted);
    return &s_virtual;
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

GraphicsAdapterList* VirtualGraphicsDeviceLayer::CreateAdapterList()
{
    ShellCallLog::Record("Device.CreateAdapterList");
    auto* list = new (std::nothrow) GraphicsAdapterList();
    if (!list)
        return nullptr;
    if (adapters.Count() == 0)
        list->adapters = DefaultAdapters();
    else
        for (uint64_t i = 0; i < adapters.Count(); ++i)
            list->adapters.PushBack(adapters[i]);
    return list;
}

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
