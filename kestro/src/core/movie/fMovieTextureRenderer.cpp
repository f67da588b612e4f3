/*
 * Owns the one buffer through which frames are handed over, with a flag that marks an untaken
 * frame and a condition that wakes whoever waits on it.
 */
#include "kestro/src/core/movie/fMovieTextureRenderer.h"

#include "kestro/src/core/memory/fMemory.h"

#include <cstring>

fMovieTextureRenderer::~fMovieTextureRenderer()
{
    if (m_buffer)
        MemFree(m_buffer);
}

bool fMovieTextureRenderer::SetMediaType(uint32_t width, uint32_t height)
{
    if (m_buffer)
        MemFree(m_buffer);
    m_buffer = nullptr;
    m_width = m_height = 0;
    m_size = 0;
    // Chroma planes round up, so odd sizes never write past the buffer; even sizes take
    // width * height * 3 / 2 bytes.
    const uint64_t size = uint64_t(width) * height + 2ull * ((width + 1) / 2) * ((height + 1) / 2);
    // A 5 x 3 frame needs 15 + 2 * 3 * 2 = 27 bytes; a zero side gives 0, as (0 + 1) / 2 is 0.
    if (size == 0)
        return false;
    m_buffer = static_cast<uint8_t*>(MemAllocAligned(64, size));
    if (!m_buffer)
        return false;
    std::memset(m_buffer, 0, size);
    m_width = width;
    m_height = height;
    m_size = size;
    m_newFrame.store(false, std::memory_order_release);
    return true;
}

void fMovieTextureRenderer::MarkFrameTaken()
{
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_newFrame.store(false, std::memory_order_release);
    }
    m_waitCondition.notify_all();
}

void fMovieTextureRenderer::Wake()
{
    {
        // Passing through the mutex keeps the notify from falling between a waiter's test and its
        // sleep.
        std::lock_guard<std::mutex> lock(m_waitMutex);
    }
    m_waitCondition.notify_all();
}
