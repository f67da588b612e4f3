// The rendering side of the interface kit for the whole program: the render HAL, the command
// consumer that runs the kit's render-thread work, the screen rectangle, and the drawing of one
// movie through the HAL. Made once by the movie system; its rendering flag is set while a render
// list is drawn (render thread) and while the movie manager brackets a frame.
#pragma once

#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <atomic>
#include <cstdint>

namespace movies
{
struct InterfaceStartDesc;
class CommandConsumer;
class InterfaceMovieSystem;
class MovieInstance;
class RenderHAL;

class InterfaceRenderContext
{
public:
    // The consumer needs a running task scheduler; without memory for it or the HAL those stay
    // null and nothing draws.
    InterfaceRenderContext(const InterfaceStartDesc& desc, InterfaceMovieSystem* system);
    ~InterfaceRenderContext();
    InterfaceRenderContext(const InterfaceRenderContext&) = delete;
    InterfaceRenderContext& operator=(const InterfaceRenderContext&) = delete;

    // The HAL draws into the targets with the offsets added to every translation; the colour
    // multipliers go back to 1.
    void SetTargets(void* colour, void* depth, float x, float y);
    // Nothing for an invisible movie; else the movie's scale and tolerance, then its render tree.
    void DrawMovie(MovieInstance& movie);

    RenderHAL* HAL() const { return m_hal; }
    CommandConsumer* Consumer() const { return m_consumer; }
    // The kit's image creator (the image side's; none yet).
    void* ImageCreator() const { return m_imageCreator; }
    // Set from both sides (the render thread's lists, the movie manager's frame bracket).
    void SetRendering(bool on) { m_rendering.store(on, std::memory_order_relaxed); }
    bool Rendering() const { return m_rendering.load(std::memory_order_relaxed); }
    uint32_t ScreenWidth() const { return m_width; }
    uint32_t ScreenHeight() const { return m_height; }

private:
    fTreeMap<SymbolHandle, void*> m_names;
    fCriticalSection m_lock;
    int32_t m_x = 0, m_y = 0;
    uint32_t m_width, m_height;
    float m_valueA, m_valueB;
    CommandConsumer* m_consumer = nullptr;
    RenderHAL* m_hal = nullptr;
    void* m_imageCreator = nullptr;
    InterfaceMovieSystem* m_system;
    std::atomic<bool> m_rendering{false};
};
}  // namespace movies
