// The park's picture: the render thread's read-back and the game thread's file.
#include "Src/Game/Application/ParkPictureRun.h"

#include "Src/Game/GameLog.h"
#include "kestro/src/core/resource/f3dFormatInfo.h"
#include "kestro/src/platform/PlatformImageEncode.h"
#include "kestro/src/platform/gpu/GpuPlatform.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "render/views/system/fRenderImageCaptureNode.h"

#include <cstdlib>
#include <cstring>
#include <utility>

// Takes one picture of the window target and writes it as a PNG, with m_state handing the work
// between two threads. Step, on the game thread, waits for settled terrain and enough drawn
// frames, then sets kRequested. OnFrameDrawn, on the render thread, copies the pixels and sets
// kCaptured or kNotCaptured, after which the next Step calls Finish to write the file or log the
// reason. The pixels, size and reason carry no lock of their own: each side touches them only in
// its own states. An unset or empty variable means no picture is wanted.
const char* ParkPictureRun::RequestedPath()
{
    const char* path = std::getenv(kVariable);
    return path && *path ? path : nullptr;
}

void ParkPictureRun::ChooseGraphicsBackEnd()
{
    const char* backEnd = std::getenv("KESTRO_GRAPHICS");
    // An explicit choice of another back end is kept, and CheckStart then refuses it. The
    // overwrite flag matters for a variable that is set but empty, which setenv would otherwise
    // leave as it is.
    if (RequestedPath() && (!backEnd || !*backEnd))
        setenv("KESTRO_GRAPHICS", "vulkan", 1);
}

bool ParkPictureRun::CheckStart()
{
    const char* path = RequestedPath();
    if (!path)
        return true;
    const char* backEnd = std::getenv("KESTRO_GRAPHICS");
    if (!backEnd || std::strcmp(backEnd, "vulkan") != 0)
    {
        fLogError(g_logGame, "Game", "%s: the picture needs the Vulkan back end, and KESTRO_GRAPHICS=%s", kVariable,
                  backEnd ? backEnd : "");
        return false;
    }
    const char* why = nullptr;
    if (!PlatformPicturePathIsWritable(path, &why))
    {
        fLogError(g_logGame, "Game", "%s: no picture can be written at %s: %s", kVariable, path, why);
        return false;
    }
    return true;
}

ParkPictureRun::Outcome ParkPictureRun::Step(uint64_t framesDrawn, bool terrainSettled, fRenderImageCaptureNode* capture)
{
    if (!m_started)
    {
        m_started = true;
        // Frames are counted from the first Step, so drawing done earlier does not count towards
        // the wait or the limit.
        m_drawnAtStart = framesDrawn;
        fLogInfo(g_logGame, "Game", "Picture: %s once the park's terrain has settled and %llu frames are drawn", m_path,
                 static_cast<unsigned long long>(kFramesBeforePicture));
    }
    // The acquire pairs with the release in OnFrameDrawn: seeing kCaptured here means its pixels
    // and size are visible too.
    switch (m_state.load(std::memory_order_acquire))
    {
    case kWaiting:
    {
        const uint64_t drawn = framesDrawn - m_drawnAtStart;
        // Tested before the limit, so terrain found settled on the very step that reaches the
        // limit still gets its picture.
        if (drawn >= kFramesBeforePicture && terrainSettled)
        {
            // The node is remembered only if it accepted the request, but the state moves on
            // either way. It is stored before the release below so that the render thread sees it.
            if (capture && capture->Request())
                m_capture = capture;
            m_state.store(kRequested, std::memory_order_release);
        }
        else if (drawn >= kSettleFrameLimit)
        {
            m_state.store(kEnded, std::memory_order_release);
            fLogError(g_logGame, "Game", "Picture: %s not taken: the park's terrain was still refining after %llu frames",
                      m_path, static_cast<unsigned long long>(drawn));
            return Outcome::kFailed;
        }
        return Outcome::kRunning;
    }
    case kCaptured:
    case kNotCaptured:
        return Finish();
    case kEnded:
        return Outcome::kDone;
    default:
        return Outcome::kRunning;
    }
}

ParkPictureRun::Outcome ParkPictureRun::Finish()
{
    const bool captured = m_state.load(std::memory_order_acquire) == kCaptured;
    // Ended before the file is written, so Finish runs once whether or not the write succeeds.
    // Relaxed is enough because nothing is handed over with this state.
    m_state.store(kEnded, std::memory_order_relaxed);
    if (!captured)
    {
        fLogError(g_logGame, "Game", "Picture: %s not taken: %s", m_path, m_captureWhy ? m_captureWhy : "no read-back");
        return Outcome::kFailed;
    }
    const char* why = nullptr;
    uint64_t bytes = 0;
    const bool written = PlatformWritePng(m_path, m_pixels.data(), m_width, m_height, m_width * 4, &why, &bytes);
    // Assigning a fresh vector gives the memory back, which clear() would not; a 1920 x 1080
    // picture holds 8,294,400 bytes.
    m_pixels = std::vector<uint8_t>();
    if (!written)
    {
        fLogError(g_logGame, "Game", "Picture: %s could not be written: %s", m_path, why);
        return Outcome::kFailed;
    }
    fLogInfo(g_logGame, "Game", "Picture: wrote %s, %u x %u, %llu bytes", m_path, m_width, m_height,
             static_cast<unsigned long long>(bytes));
    return Outcome::kDone;
}

void ParkPictureRun::OnFrameDrawn(f3dDevice* device)
{
    if (m_state.load(std::memory_order_acquire) != kRequested)
        return;
    // The capture copies the image in the frame after its request reached the render thread.
    const int32_t capture = m_capture ? int32_t(m_capture->CurrentState()) : 0;
    // The copy has not been made yet; the state stays kRequested, so the next drawn frame looks
    // again.
    if (capture == fRenderImageCaptureNode::kRequested || capture == fRenderImageCaptureNode::kTargetCreated)
        return;
    f3dView* view = device ? device->BackBufferView() : nullptr;
    const uint32_t format = view ? f3dGetViewFormat(view->Format()) : 0;
    const bool bgra = format == kGpuFormat_B8G8R8A8_UNORM || format == kGpuFormat_B8G8R8A8_UNORM_SRGB;
    if (!view)
        m_captureWhy = "the device has no window target";
    else if (!bgra && format != kGpuFormat_R8G8B8A8_UNORM && format != kGpuFormat_R8G8B8A8_UNORM_SRGB)
        m_captureWhy = "the window target is not an 8-bit colour format";
    else
    {
        const f3dLockedRect locked = view->Lock(0);
        if (!locked.data)
            m_captureWhy = "the window target could not be read back";
        else
        {
            m_width = view->Width();
            m_height = view->Height();
            m_pixels.resize(size_t(m_width) * m_height * 4);
            // Copied row by row because the locked rows may be padded. With a width of 1366 a row
            // is 5464 bytes; at a pitch of 5632, row 2 is read from offset 11264 and written to
            // 10928.
            for (uint32_t y = 0; y < m_height; ++y)
            {
                const uint8_t* src = static_cast<const uint8_t*>(locked.data) + size_t(y) * locked.rowPitch;
                uint8_t* dst = m_pixels.data() + size_t(y) * m_width * 4;
                std::memcpy(dst, src, size_t(m_width) * 4);
                // The PNG writer is always given red first, so blue and red change places: 10 20
                // 30 255 becomes 30 20 10 255.
                if (bgra)
                    for (uint32_t x = 0; x < m_width; ++x)
                        std::swap(dst[x * 4], dst[x * 4 + 2]);
            }
            view->Unlock();
        }
    }
    // Pixels are filled only after a successful lock, so an empty buffer stands for every failure
    // above. The release publishes them together with the size and the reason.
    m_state.store(m_pixels.empty() ? kNotCaptured : kCaptured, std::memory_order_release);
}
