// The hand-over buffer between a movie's decoding thread and the render thread: one YV12 frame
// (Y, then V, then U) of the opened size and the new-frame flag. The decoding thread writes the
// buffer only while the flag is clear and sets it after the copy (release); the render thread
// reads only while it is set (acquire) and clears it after the upload.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class fMovieTextureRenderer
{
public:
    ~fMovieTextureRenderer();
    // Replaces the buffer by a zeroed one for the size; false when it cannot be allocated.
    bool SetMediaType(uint32_t width, uint32_t height);
    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    uint32_t ChromaWidth() const { return (m_width + 1) / 2; }
    uint32_t ChromaHeight() const { return (m_height + 1) / 2; }
    uint64_t BufferSize() const { return m_size; }
    uint8_t* Buffer() { return m_buffer; }
    uint8_t* PlaneY() { return m_buffer; }
    uint8_t* PlaneV() { return m_buffer + uint64_t(m_width) * m_height; }
    uint8_t* PlaneU() { return PlaneV() + uint64_t(ChromaWidth()) * ChromaHeight(); }

    bool HasNewFrame() const { return m_newFrame.load(std::memory_order_acquire); }
    void MarkNewFrame() { m_newFrame.store(true, std::memory_order_release); }
    void MarkFrameTaken();
    // Decoding thread: waits until the frame is taken or `abort` answers true; true when taken.
    template <typename Abort>
    bool WaitUntilTaken(Abort abort)
    {
        std::unique_lock<std::mutex> lock(m_waitMutex);
        m_waitCondition.wait(lock, [&] { return !HasNewFrame() || abort(); });
        return !HasNewFrame();
    }
    // Wakes a waiting decoding thread so it checks its abort condition.
    void Wake();

private:
    uint8_t* m_buffer = nullptr;
    uint64_t m_size = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    std::atomic<bool> m_newFrame{false};
    std::mutex m_waitMutex;
    std::condition_variable m_waitCondition;
};
