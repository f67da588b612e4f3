// The render-wide image-capture node: on request it copies the render system's output image into
// a CPU-readable target (the frame of the request) and writes it as a 24-bit bitmap named
// "ImageCapture\IMG_<local time>" once the copy has its device texture (a later frame).
// A request may come from any thread; every other call runs on the render thread.
#pragma once

#include "render/core/scene/fRenderNode.h"

#include <atomic>
#include <cstdint>

class f3dDevice;
class f3dView;
class fRenderTexture;

class fRenderImageCaptureNode final : public fRenderNode
{
public:
    enum State : int32_t
    {
        kIdle = 0,
        kRequested = 1,
        kTargetCreated = 2,
        kCopied = 3,
    };
    static constexpr uint32_t kCopyTargetFlags = 64;  // CPU-readable

    explicit fRenderImageCaptureNode(f3dDevice* device) : m_device(device) {}
    // A copy still waiting to be written is written now: a request is never lost at shutdown.
    ~fRenderImageCaptureNode() override;

    // The image whose texture is captured, and the render system's second target (not read).
    void SetTargets(fRenderTexture* colour, fRenderTexture* second);
    void SetDevice(f3dDevice* device) { m_device = device; }
    fRenderTexture* Colour() const { return m_colour; }

    // Idle -> requested; true when this call made the request. Any thread.
    bool Request();
    State CurrentState() const { return State(m_state.load(std::memory_order_acquire)); }
    uint64_t FilesWritten() const { return m_filesWritten.load(std::memory_order_relaxed); }
    // Files written by every capture node of the process (the park's effects line).
    static uint64_t PublishedFilesWritten();
    // The path (without ".bmp") of the last file written; empty before the first.
    const char* LastPath() const { return m_lastPath; }

    // Pre-execution walk: a requested capture gets its copy target.
    void PrepareResources() override;
    // Copies in the frame the target was made, writes in a later one.
    void Execute(fRenderContext* context) override;

    // "ImageCapture\IMG_%04d-%02d-%02d-%02d%02d%02d" of a local time; out holds at least 48 bytes.
    static void FormatPath(char* out, size_t size, int year, int month, int day, int hour, int minute, int second);

private:
    void WriteAndRelease();

    f3dDevice* m_device;
    fRenderTexture* m_colour = nullptr;
    fRenderTexture* m_second = nullptr;
    f3dView* m_capture = nullptr;
    std::atomic<int32_t> m_state{kIdle};
    std::atomic<uint64_t> m_filesWritten{0};
    char m_lastPath[64] = {};
};
