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
class TextureServiceCommand final : public uikit::RenderCommand
{
public:
    explicit TextureServiceCommand(RenderTextureService& service) : m_service(service) {}
    void Execute() override { m_service.ServiceQueues(); }

private:
    RenderTextureService& m_service;
};

// The device drawing's end of frame, run on the render thread; the drawing is read there, where
// it is set and replaced.
class EndFrameCommand final : public uikit::RenderCommand
{
public:
    explicit EndFrameCommand(RenderHAL& hal) : m_hal(hal) {}
    void Execute() override
    {
        if (RenderHALDraw* draw = m_hal.Draw())
            draw->EndFrame();
    }

private:
    RenderHAL& m_hal;
};
}  // namespace

RenderHAL::RenderHAL(void* device, void* effectPool, CommandConsumer* consumer, const MeshCacheParams& meshCache,
                     uint32_t maskMode)
    : m_device(device), m_effectPool(effectPool), m_consumer(consumer), m_meshCache(meshCache), m_maskMode(maskMode)
{
}

RenderHAL::~RenderHAL()
{
    delete m_draw;
    m_draw = nullptr;
    delete m_textures;
    m_textures = nullptr;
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
    if (!m_textures || !m_consumer)
        return;
    // The frame bracket runs on the movie manager's thread; the services need the render thread.
    if (auto* command = new (std::nothrow) TextureServiceCommand(*m_textures))
    {
        m_consumer->Push(command);
        command->Release();
    }
}

void RenderHAL::EndFrame()
{
    ++m_framesEnded;
    if (!m_consumer)
        return;
    if (auto* command = new (std::nothrow) EndFrameCommand(*this))
    {
        m_consumer->Push(command);
        command->Release();
    }
}

bool RenderHAL::BeginScene()
{
    m_inScene = true;
    ++m_scenes;
    m_lastScene.Clear();
    if (m_draw)
        m_draw->BeginScene(m_colour, m_depth, m_offsetX, m_offsetY);
    return true;
}

void RenderHAL::EndScene()
{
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
    m_lastScene.PushBack(Drawn{&movie, m_colour, m_tolerances.values[1]});
    if (m_draw && m_inScene)
        m_draw->Display(movie);
    m_scaleChanged = false;
}
}  // namespace movies
