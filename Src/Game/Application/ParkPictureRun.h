// ParkPictureRun: the park's picture. Asked for by QLM_PICTURE=<file>, the program runs on the
// Vulkan back end (chosen when KESTRO_GRAPHICS is unset; any other back end is refused at start),
// and once the park's terrain has settled and kFramesBeforePicture frames were drawn while the
// park was active, the render thread reads the window target back after its frame; the game
// thread writes it as a PNG at the path, logs its name and size and ends the run. A picture that
// cannot be taken or written ends the run as a fault, with a line saying why. With the picture
// the render system's image capture is asked for once: the read-back waits for the frame whose
// image the capture copied, so the capture's bitmap holds the picture's pixels.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

class f3dDevice;
class fRenderImageCaptureNode;

class ParkPictureRun
{
public:
    static constexpr const char* kVariable = "QLM_PICTURE";
    // The park's frames step by at most 0.05 s while the software driver draws a frame in more:
    // 100 frames are 5 s of park time, the chimney smoke's longest puff life, so the picture shows
    // its whole plume and the fountain's full jet; every further frame costs a full 1280x720 frame.
    static constexpr uint64_t kFramesBeforePicture = 100;
    // A terrain still refining after this many drawn frames never settles: the run fails.
    static constexpr uint64_t kSettleFrameLimit = 6000;

    // The file QLM_PICTURE names; null when it is unset or empty.
    static const char* RequestedPath();
    // In main, before the graphics back end is chosen: a picture run without KESTRO_GRAPHICS runs
    // on the Vulkan back end.
    static void ChooseGraphicsBackEnd();
    // At start-up: false, with one line logged, when a picture is asked for on a back end other
    // than Vulkan or at a path that cannot take a file.
    static bool CheckStart();

    explicit ParkPictureRun(const char* path) : m_path(path) {}

    enum class Outcome : uint8_t
    {
        kRunning,
        kDone,    // the picture is written and logged
        kFailed,  // it could not be taken or written; logged
    };
    // Once per game frame while the park is active: the render system's frames drawn so far and
    // whether every terrain of the park has settled.
    // `capture` (may be null) is asked for one capture when the picture is.
    Outcome Step(uint64_t framesDrawn, bool terrainSettled, fRenderImageCaptureNode* capture = nullptr);
    // Render thread, after each frame the render system drew (under the render lock, in the
    // device frame): reads the window target back once the game thread asked for it.
    void OnFrameDrawn(f3dDevice* device);

private:
    enum State : uint8_t
    {
        kWaiting,    // for the terrain and the frames
        kRequested,  // the render thread reads back after its next frame
        kCaptured,   // m_pixels holds the target
        kNotCaptured,
        kEnded,
    };
    Outcome Finish();

    const char* m_path;
    std::atomic<uint8_t> m_state{kWaiting};
    bool m_started = false;
    uint64_t m_drawnAtStart = 0;
    // Written by the render thread before kCaptured (or kNotCaptured) is stored; read after.
    std::vector<uint8_t> m_pixels;
    uint32_t m_width = 0, m_height = 0;
    const char* m_captureWhy = nullptr;
    // Set by the game thread before kRequested is stored.
    fRenderImageCaptureNode* m_capture = nullptr;
};
