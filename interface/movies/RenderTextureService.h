// What the render HAL asks of the texture manager it holds: the queue services at each frame's
// start (run on the render thread) and the counts of the interface line. The back end's texture
// manager implements it; the HAL owns it.
#pragma once

#include <cstdint>

namespace movies
{
class RenderTextureService
{
public:
    virtual ~RenderTextureService() = default;
    // Render thread.
    virtual void ServiceQueues() = 0;
    virtual uint32_t LiveTextureCount() = 0;
    virtual uint64_t QueuedTextureCreations() const = 0;
};
}  // namespace movies
