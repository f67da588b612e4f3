// The hand-over between a movie's decoding thread and the render thread: the planes of one YV12
// frame of the opened size and the new-frame flag. The planes are those of the own buffer (Y,
// then V, then U, rows without padding) unless the decoding thread points them at a decoded
// picture it holds, which the upload then reads in place. The decoding thread writes the buffer
// and the planes only while the flag is clear and sets it afterwards (release); the render thread
// reads only while it is set (acquire) and clears it after the upload, after which the decoding
// thread may let go of the picture.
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

    // The planes of the waiting frame, 0 = Y, 1 = U, 2 = V, and their row pitches in bytes.
    const uint8_t* FramePlane(int plane) const { return m_planes[plane]; }
    uint32_t FramePitch(int plane) const { return m_pitches[plane]; }
    // Decoding thread, while the flag is clear: the next frame is read from these planes (each
    // row of the plane's width at the given pitch), which must stay unchanged until it is taken.
    void PointAt(const uint8_t* y, uint32_t yPitch, const uint8_t* u, uint32_t uPitch, const uint8_t* v,
                 uint32_t vPitch);
    // Decoding thread, while the flag is clear: the next frame is the own buffer again.
    void UseOwnBuffer();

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
    const uint8_t* m_planes[3] = {};
    uint32_t m_pitches[3] = {};
    uint8_t* m_buffer = nullptr;
    uint64_t m_size = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    std::atomic<bool> m_newFrame{false};
    std::mutex m_waitMutex;
    std::condition_variable m_waitCondition;
};
