// The movies' own render targets.
#include "interface/movies/UIRenderTargets.h"

#include "interface/movies/InterfaceRenderManager.h"
#include "interface/movies/MovieInstance.h"
#include "interface/movies/UIMovie.h"

namespace movies
{
// Keeps one pair of textures per movie and draws each movie's instance into its own pair. Create,
// Remove and DropInstance change the map, while RenderAll walks it for the renderer; they share
// m_lock, so a target is not replaced or freed halfway through a pass. The set attaches itself
// here and detaches in its destructor, and both device and renderer are borrowed pointers that may
// be null.
UIRenderTargets::UIRenderTargets(UIRenderTargetDevice* device, InterfaceRenderManager* renderer)
    : m_device(device), m_renderer(renderer)
{
    if (m_renderer)
        m_renderer->AttachTargets(this);
}

UIRenderTargets::~UIRenderTargets()
{
    // Detaching waits for an advance that is drawing the set.
    if (m_renderer)
        m_renderer->DetachTargets(this);
    // No lock is taken for this loop, so the detach has to come first.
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
    // Resetting the whole record also clears the instance and size, so a second Release of the
    // same target gives nothing back twice.
    target = Target();
}

void UIRenderTargets::Create(UIMovie* movie)
{
    if (!movie)
        return;
    fScopedTaskLock lock(m_lock);
    Target& target = m_targets.FindOrAdd(movie);
    // FindOrAdd may return an entry already in use; its old textures go back before the pointers
    // are overwritten, or they would leak.
    Release(target);
    target.instance = movie->Instance();
    // The size is a snapshot: if the instance is resized later, the target keeps these numbers
    // until Create runs again.
    target.width = target.instance ? target.instance->Width() : 0;
    target.height = target.instance ? target.instance->Height() : 0;
    if (m_device)
    {
        target.colour = m_device->CreateColourTexture(target.width, target.height);
        target.depth = m_device->CreateDepthView(target.width, target.height);
    }
}

void UIRenderTargets::Remove(UIMovie* movie)
{
    fScopedTaskLock lock(m_lock);
    Target* target = m_targets.FindValue(movie);
    if (!target)
        return;
    // The map holds plain pointers, so erasing the entry alone would not free the textures.
    Release(*target);
    m_targets.EraseKey(movie);
}

void UIRenderTargets::DropInstance(UIMovie* movie)
{
    fScopedTaskLock lock(m_lock);
    // RenderAll uses the instance under this same lock, so once this returns no pass still reads
    // the old pointer.
    if (Target* target = m_targets.FindValue(movie))
        target->instance = nullptr;
}

void UIRenderTargets::RenderAll()
{
    fScopedTaskLock lock(m_lock);
    for (auto& entry : m_targets)
    {
        Target& target = entry.Value();
        // Begin and End also run for a target without an instance, which is therefore cleared
        // rather than left with its last picture.
        if (m_device)
            m_device->BeginTarget(target.colour, target.depth, target.width, target.height);
        if (target.instance && m_renderer)
        {
            m_renderer->RenderMovie(target.colour, target.depth, target.instance);
            if (target.colour)
                m_draws.fetch_add(1, std::memory_order_relaxed);
        }
        if (m_device)
            m_device->EndTarget(target.depth);
    }
}

uint32_t UIRenderTargets::Count() const
{
    fScopedTaskLock lock(m_lock);
    return uint32_t(m_targets.Size());
}

bool UIRenderTargets::Has(UIMovie* movie) const
{
    fScopedTaskLock lock(m_lock);
    return m_targets.Contains(movie);
}

bool UIRenderTargets::Size(UIMovie* movie, uint32_t& width, uint32_t& height) const
{
    fScopedTaskLock lock(m_lock);
    const Target* target = m_targets.FindValue(movie);
    if (!target)
        return false;
    width = target->width;
    height = target->height;
    return true;
}

void* UIRenderTargets::ColourTexture(UIMovie* movie) const
{
    fScopedTaskLock lock(m_lock);
    const Target* target = m_targets.FindValue(movie);
    // Null means either no target or a target without a texture; Has tells the two apart.
    return target ? target->colour : nullptr;
}
}  // namespace movies
