// The movies' own render targets.
#include "interface/movies/UIRenderTargets.h"

#include "interface/movies/InterfaceRenderManager.h"
#include "interface/movies/MovieInstance.h"
#include "interface/movies/UIMovie.h"

namespace movies
{
UIRenderTargets::~UIRenderTargets()
{
    for (auto& target : m_targets)
        Release(target.Value());
    m_targets.Clear();
}

void UIRenderTargets::Release(Target& target)
{
    if (m_device)
    {
        if (target.colour)
            m_device->ReleaseColourTexture(target.colour);
        if (target.depth)
            m_device->ReleaseDepthView(target.depth);
    }
    target = Target();
}

void UIRenderTargets::Create(UIMovie* movie)
{
    if (!movie)
        return;
    Target& target = m_targets.FindOrAdd(movie);
    Release(target);
    const MovieInstance* instance = movie->Instance();
    target.width = instance ? instance->Width() : 0;
    target.height = instance ? instance->Height() : 0;
    if (m_device)
    {
        target.colour = m_device->CreateColourTexture(target.width, target.height);
        target.depth = m_device->CreateDepthView(target.width, target.height);
    }
}

void UIRenderTargets::Remove(UIMovie* movie)
{
    Target* target = m_targets.FindValue(movie);
    if (!target)
        return;
    Release(*target);
    m_targets.EraseKey(movie);
}

void UIRenderTargets::RenderAll()
{
    for (auto& entry : m_targets)
    {
        Target& target = entry.Value();
        if (m_device)
            m_device->BeginTarget(target.colour, target.depth, target.width, target.height);
        if (MovieInstance* instance = entry.Key()->Instance(); instance && m_renderer)
            m_renderer->RenderMovie(target.colour, target.depth, instance);
        if (m_device)
            m_device->EndTarget(target.depth);
    }
}

bool UIRenderTargets::Size(UIMovie* movie, uint32_t& width, uint32_t& height) const
{
    const Target* target = m_targets.FindValue(movie);
    if (!target)
        return false;
    width = target->width;
    height = target->height;
    return true;
}

void* UIRenderTargets::ColourTexture(UIMovie* movie) const
{
    const Target* target = m_targets.FindValue(movie);
    return target ? target->colour : nullptr;
}
}  // namespace movies
