// The recording render HAL: scenes, targets and the movies displayed in them.
#include "interface/movies/RenderHAL.h"

#include "interface/kit/KitRenderCommand.h"
#include "interface/movies/CommandConsumer.h"
#include "interface/movies/RenderTextureService.h"

#include <new>

namespace movies
{
namespace
{
// A frame command of the HAL, run on the render thread: it reaches the HAL through the relay, which
// the HAL empties as it goes, so a command still in the consumer's ring after it does nothing.
class FrameCommand final : public uikit::RenderCommand
{
public:
    enum Kind
    {
        kBeginFrame,
        kEndFrame,
    };
    FrameCommand(RenderHALRelay* relay, Kind kind) : m_relay(relay), m_kind(kind) { m_relay->AddRef(); }
    ~FrameCommand() override { m_relay->Release(); }
    void Execute() override
    {
        RenderHAL* hal = m_relay->hal.load(std::memory_order_acquire);
        if (!hal)
            return;
        if (m_kind == kBeginFrame)
            hal->BeginFrameOnRenderThread();
        else if (m_kind == kEndFrame && hal->Draw())
            hal->Draw()->EndFrame();
    }

private:
    RenderHALRelay* m_relay;
    Kind m_kind;
};
}  // namespace

RenderHAL::RenderHAL(void* device, void* effectPool, CommandConsumer* consumer, const MeshCacheParams& meshCache,
                     uint32_t maskMode)
    : m_device(device), m_effectPool(effectPool), m_consumer(consumer), m_meshCache(meshCache), m_maskMode(maskMode)
{
    m_relay = new (std::nothrow) RenderHALRelay;
    if (m_relay)
        m_relay->hal.store(this, std::memory_order_release);
    m_initialised = true;
    Signal(RenderHALEvent::kInitialised);
}

RenderHAL::~RenderHAL()
{
    ShutdownHAL();
    // Frame commands left in the consumer's ring find no HAL from now on.
    if (m_relay)
    {
        m_relay->hal.store(nullptr, std::memory_order_release);
        m_relay->Release();
        m_relay = nullptr;
    }
    delete m_draw;
    m_draw = nullptr;
    delete m_textures;
    m_textures = nullptr;
}

bool RenderHAL::ShutdownHAL()
{
    if (m_shutDown)
        return true;
    // Creations and releases still queued run while the device and the listeners are there.
    if (m_textures)
        m_textures->ServiceQueues();
    Signal(RenderHALEvent::kShutdown);
    if (m_textures)
        m_textures->End();
    m_shutDown = true;
    return true;
}

void RenderHAL::AddListener(RenderHALListener* listener)
{
    if (!listener)
        return;
    for (RenderHALListener* held : m_listeners)
        if (held == listener)
            return;
    m_listeners.PushBack(listener);
}

void RenderHAL::RemoveListener(RenderHALListener* listener)
{
    m_listeners.RemoveAll(listener);
}

void RenderHAL::Signal(RenderHALEvent event)
{
    // A listener may remove itself or another while it hears the event: the listeners of the
    // event's start hear it in the order they were added, each only while it is still added.
    fArray<RenderHALListener*> listeners;
    listeners.Assign(m_listeners);
    for (RenderHALListener* listener : listeners)
    {
        bool added = false;
        for (RenderHALListener* held : m_listeners)
            added = added || held == listener;
        if (added)
            listener->OnHALEvent(event);
    }
}

void RenderHAL::SetTextureService(RenderTextureService* service)
{
    delete m_textures;
    m_textures = service;
}

void RenderHAL::SetDraw(RenderHALDraw* draw)
{
    delete m_draw;
    m_draw = draw;
}

void RenderHAL::GetStats(RenderHALStats& out, bool reset)
{
    out = RenderHALStats();
    if (m_draw)
        m_draw->GetStats(out, reset);
}

void RenderHAL::BeginFrame()
{
    ++m_frames;
    if (!m_consumer || !m_relay)
        return;
    // The frame bracket runs on the movie manager's thread; the texture services and the render
    // queue belong to the render thread.
    if (auto* command = new (std::nothrow) FrameCommand(m_relay, FrameCommand::kBeginFrame))
    {
        m_consumer->Push(command);
        command->Release();
    }
}

void RenderHAL::EndFrame()
{
    ++m_framesEnded;
    if (!m_consumer || !m_relay)
        return;
    if (auto* command = new (std::nothrow) FrameCommand(m_relay, FrameCommand::kEndFrame))
    {
        m_consumer->Push(command);
        command->Release();
    }
}

void RenderHAL::BeginFrameOnRenderThread()
{
    if (m_textures)
        m_textures->ServiceQueues();
    m_queue.BeginFrame();
}

bool RenderHAL::BeginScene()
{
    m_inScene = true;
    ++m_scenes;
    m_queue.BeginScene();
    if (m_draw)
        m_draw->BeginScene(m_colour, m_depth, m_offsetX, m_offsetY);
    return true;
}

void RenderHAL::EndScene()
{
    m_queue.EndScene();
    if (m_draw && m_inScene)
        m_draw->EndScene();
    m_inScene = false;
}

void RenderHAL::SetTargets(void* colour, void* depth)
{
    m_colour = colour;
    m_depth = depth;
}

void RenderHAL::SetScaleConstant(const float value[4])
{
    for (int i = 0; i < 4; ++i)
        m_scaleConstant[i] = value[i];
    m_scaleChanged = true;
}

void RenderHAL::Display(const MovieInstance& movie)
{
    ++m_displays;
    m_queue.Push(Drawn{&movie, m_colour, m_tolerances.values[1]});
    if (m_draw && m_inScene)
    {
        // The constants the render context set for this movie go with it.
        m_draw->SetColourMultipliers(m_multipliers);
        if (m_scaleChanged)
            m_draw->SetScaleConstant(m_scaleConstant);
        m_draw->Display(movie);
    }
    m_scaleChanged = false;
}
}  // namespace movies
