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
    // Creations the render thread made for itself (not through the queue).
    virtual uint64_t RenderThreadTextureCreations() const = 0;
    // Textures made over an image source's device texture (no device objects of their own).
    virtual uint64_t SourceTextureCreations() const = 0;
    // The live textures' kit formats in increasing order with the count of each, at most capacity
    // of them; the number of distinct formats.
    virtual uint32_t LiveTexturesByFormat(uint32_t* formats, uint32_t* counts, uint32_t capacity) = 0;
    // The live textures whose image source shows the fallback texture now.
    virtual uint32_t LiveTexturesShowingFallback() = 0;
};
}  // namespace movies
