// The image-capture node's two-frame capture.
#include "render/views/system/fRenderImageCaptureNode.h"

#include "kestro/src/core/log/fLog.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/utilities/fRenderUtilities.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"

#include <cstdio>
#include <ctime>

// The render nodes' channel of the program's table.
KESTRO_LOG_CHANNEL(g_logKestro3dNodes, "Kestro3d_Nodes");

namespace
{
std::atomic<uint64_t> g_publishedFiles{0};
}  // namespace

uint64_t fRenderImageCaptureNode::PublishedFilesWritten() { return g_publishedFiles.load(std::memory_order_relaxed); }

fRenderImageCaptureNode::~fRenderImageCaptureNode()
{
    // Only a finished copy is worth writing. In kTargetCreated the target has no image yet, so it
    // is just released below; after a write m_capture is already null and that release is skipped.
    if (m_state.load(std::memory_order_acquire) == kCopied)
        WriteAndRelease();
    if (m_capture)
        m_capture->Release();
}

void fRenderImageCaptureNode::SetTargets(fRenderTexture* colour, fRenderTexture* second)
{
    m_colour = colour;
    m_second = second;
    flags |= kReleased;
}

bool fRenderImageCaptureNode::Request()
{
    // A failed exchange overwrites this local with the current state, which is ignored. A request
    // made while a capture is under way returns false and is not queued.
    int32_t idle = kIdle;
    return m_state.compare_exchange_strong(idle, kRequested, std::memory_order_acq_rel);
}

void fRenderImageCaptureNode::PrepareResources()
{
    // The colour target holds exactly one texture or the request waits.
    f3dTexture* texture = m_colour ? m_colour->Texture() : nullptr;
    if (m_state.load(std::memory_order_acquire) != kRequested || !texture || !m_device)
        return;
    // The copy target takes its format and size from the colour texture as it is now. If creation
    // fails the state stays kRequested, so the next walk tries again.
    m_capture = m_device->CreateRenderTarget(texture->Format(), texture->Width(), texture->Height(), kCopyTargetFlags);
    if (m_capture)
        m_state.store(kTargetCreated, std::memory_order_release);
}

void fRenderImageCaptureNode::Execute(fRenderContext* context)
{
    const int32_t state = m_state.load(std::memory_order_acquire);
    // One execution takes at most one step, so the write falls in a later execution than the copy.
    // While the capture has no resource the state stays kCopied and the next execution checks
    // again.
    if (state == kTargetCreated)
    {
        f3dTexture* texture = m_colour ? m_colour->Texture() : nullptr;
        f3dContext* dc = context ? context->DeviceContext() : nullptr;
        if (!dc && m_device)
            dc = m_device->ImmediateContext();
        m_capture->Realise();
        if (texture && dc)
        {
            f3dView* source = texture->GetRenderTargetView(0, 0);
            dc->CopyTexture(source, m_capture);
            if (source)
                source->Release();
        }
        m_state.store(kCopied, std::memory_order_release);
    }
    else if (state == kCopied && m_capture && m_capture->Resource())
        WriteAndRelease();
}

void fRenderImageCaptureNode::FormatPath(char* out, size_t size, int year, int month, int day, int hour, int minute,
                                         int second)
{
    // For example, 7 March 2024 at 09:05:02 gives "ImageCapture\IMG_2024-03-07-090502", 34
    // characters plus the terminator.
    std::snprintf(out, size, "ImageCapture\\IMG_%04d-%02d-%02d-%02d%02d%02d", year, month, day, hour, minute, second);
}

void fRenderImageCaptureNode::WriteAndRelease()
{
    // Named from the time of writing, not of the request; file failures are not reported.
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    // std::tm counts years from 1900 and months from 0, so 124 and 2 become 2024 and 3.
    FormatPath(m_lastPath, sizeof(m_lastPath), local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
               local.tm_min, local.tm_sec);
    // Tested here as well because the destructor calls this without the check Execute makes.
    if (m_capture && m_capture->Resource())
    {
        if (fRenderUtilities::SaveSurfaceBMP(m_capture, m_lastPath))
        {
            m_filesWritten.fetch_add(1, std::memory_order_relaxed);
            g_publishedFiles.fetch_add(1, std::memory_order_relaxed);
            fLogInfo(g_logKestro3dNodes, "Kestro3d_Nodes", "image capture: %s.bmp, %u x %u", m_lastPath, m_capture->Width(),
                     m_capture->Height());
        }
    }
    if (m_capture)
        m_capture->Release();
    m_capture = nullptr;
    // Idle comes last, whether or not a file was saved: from here another thread's Request can
    // succeed, and PrepareResources overwrites m_capture without releasing it, so it must already
    // be cleared.
    m_state.store(kIdle, std::memory_order_release);
}
