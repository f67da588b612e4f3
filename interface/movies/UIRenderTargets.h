// The render targets of movies that draw into textures of their own: one colour texture with its
// target view and a depth view per movie, sized as the movie's instance, made and removed in the
// movie manager's frame work and drawn into by RenderAll on the render thread (the render
// manager's advance, while the set is attached to it). The textures are made through the render
// side's target device. The set's lock guards its map against the two threads; a target names the
// instance it draws, which the movie drops before its instance goes.
#pragma once

#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/tasks/fTaskMutex.h"

#include <atomic>
#include <cstdint>

namespace movies
{
class InterfaceRenderManager;
class MovieInstance;
class UIMovie;

// What the targets need of the graphics device: a colour texture (format 74, one mip) with its
// target view, a depth view (format 87), and drawing into the pair.
class UIRenderTargetDevice
{
public:
    virtual ~UIRenderTargetDevice() = default;
    virtual void* CreateColourTexture(uint32_t width, uint32_t height) = 0;
    virtual void* CreateDepthView(uint32_t width, uint32_t height) = 0;
    virtual void ReleaseColourTexture(void* texture) = 0;
    virtual void ReleaseDepthView(void* depth) = 0;
    // Realises both on the calling thread's context, binds them, sets the whole viewport (depth 0
    // to 1) and clears colour, depth and stencil to 0.
    virtual void BeginTarget(void* texture, void* depth, uint32_t width, uint32_t height) = 0;
    // Gives back the depth view's device views.
    virtual void EndTarget(void* depth) = 0;
};

class UIRenderTargets
{
public:
    // Attaches the set to the renderer (drawn by its advance) until the set goes.
    UIRenderTargets(UIRenderTargetDevice* device, InterfaceRenderManager* renderer);
    ~UIRenderTargets();
    UIRenderTargets(const UIRenderTargets&) = delete;
    UIRenderTargets& operator=(const UIRenderTargets&) = delete;

    // The target of the movie's instance size (0 x 0 without an instance), replacing an earlier one.
    void Create(UIMovie* movie);
    void Remove(UIMovie* movie);
    // The movie's instance is going: its target stays, undrawn, until it is removed.
    void DropInstance(UIMovie* movie);
    // Each movie into its own target; a target without an instance stays undrawn.
    void RenderAll();
    // The renderer is going before the set (single-threaded tear-down): the set draws no more.
    void ForgetRenderer() { m_renderer = nullptr; }

    uint32_t Count() const;
    bool Has(UIMovie* movie) const;
    // The target's size (false when the movie has none).
    bool Size(UIMovie* movie, uint32_t& width, uint32_t& height) const;
    void* ColourTexture(UIMovie* movie) const;
    // Any thread: the movies drawn into their targets so far (a target without an instance or
    // texture draws nothing and is not counted).
    uint64_t Draws() const { return m_draws.load(std::memory_order_relaxed); }

private:
    struct Target
    {
        void* colour = nullptr;
        void* depth = nullptr;
        uint32_t width = 0, height = 0;
        MovieInstance* instance = nullptr;
    };
    void Release(Target& target);

    UIRenderTargetDevice* m_device;
    InterfaceRenderManager* m_renderer;
    mutable fTaskMutex m_lock;
    fTreeMap<UIMovie*, Target> m_targets;
    std::atomic<uint64_t> m_draws{0};
};
}  // namespace movies
