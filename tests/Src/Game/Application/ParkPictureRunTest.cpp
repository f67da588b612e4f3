// The park's picture: asked for once the terrain has settled and the frames are drawn, read back
// from the window target by the render thread's next frame and written as the target holds it;
// a terrain that never settles, a missing target and a path that takes no file end as faults.
#include "Src/Game/Application/ParkPictureRun.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/platform/PlatformImageDecode.h"
#include "kestro/src/platform/gpu/GpuRecording.h"
#include "render/device/f3dAdapterList.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "tests/support/CapturedLogLines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Outcome = ParkPictureRun::Outcome;

class ParkPicture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        f3dObject::DrainDeferred();
        SymbolTable::CreateGlobal();
        adapters = new f3dAdapterList(&platform);
        f3dDisplaySettings display;
        display.width = 6, display.height = 4, display.format = 35, display.fixedSize = 1;
        device = f3dDevice::CreateDeviceAndSwapChain(adapters, 0, display, nullptr);
        ASSERT_NE(device, nullptr);
        path = ::testing::TempDir() + "park_picture_" + std::to_string(getpid()) + ".png";
        std::remove(path.c_str());
    }
    void TearDown() override
    {
        std::remove(path.c_str());
        f3dObject::DrainDeferred();
        if (device)
            device->Release();
        adapters->Release();
        f3dObject::SetOwnerThread(-1);
        SymbolTable::ReleaseGlobal();
    }
    // Pixel (x, y) of the window target: R = 40x, G = 60y, B = 7, A = 128.
    void PaintTarget()
    {
        f3dView* view = device->BackBufferView();
        ASSERT_NE(view, nullptr);
        f3dLockedRect r = view->Lock(1);
        ASSERT_NE(r.data, nullptr);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 6; ++x)
            {
                uint8_t* p = static_cast<uint8_t*>(r.data) + y * r.rowPitch + x * 4;
                p[0] = uint8_t(40 * x), p[1] = uint8_t(60 * y), p[2] = 7, p[3] = 128;
            }
        view->Unlock();
    }
    // Steps the run as the game thread does, frame by frame from `drawn`, the render thread's
    // frame after each; the outcome of the last step.
    Outcome Run(ParkPictureRun& run, uint64_t& drawn, uint64_t frames, bool settled, f3dDevice* target)
    {
        Outcome o = Outcome::kRunning;
        for (uint64_t i = 0; i < frames && o == Outcome::kRunning; ++i, ++drawn)
        {
            o = run.Step(drawn, settled);
            run.OnFrameDrawn(target);
        }
        return o;
    }

    GpuRecordingPlatform platform;
    f3dAdapterList* adapters = nullptr;
    f3dDevice* device = nullptr;
    std::string path;
};
} // namespace

TEST_F(ParkPicture, IsTakenOnceTheTerrainHasSettledAndTheFramesAreDrawnAndHoldsTheTarget)
{
    PaintTarget();
    CapturedLogLines lines("Picture: ");
    ParkPictureRun run(path.c_str());
    uint64_t drawn = 1000;  // frames drawn before the park was active do not count
    EXPECT_EQ(Run(run, drawn, ParkPictureRun::kFramesBeforePicture, true, device), Outcome::kRunning);
    // Frames enough, the terrain still refining: nothing is read back.
    EXPECT_EQ(Run(run, drawn, 50, false, device), Outcome::kRunning);
    struct stat st;
    EXPECT_NE(stat(path.c_str(), &st), 0) << "the picture was taken before the terrain settled";
    EXPECT_EQ(Run(run, drawn, 3, true, device), Outcome::kDone);
    PlatformBitmap bitmap;
    ASSERT_TRUE(PlatformLoadBitmap(path.c_str(), bitmap));
    ASSERT_EQ(bitmap.width, 6u);
    ASSERT_EQ(bitmap.height, 4u);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 6; ++x)
            EXPECT_EQ(bitmap.argb[y * 6 + x], 0xFF000007u | (40 * x) << 16 | (60 * y) << 8) << x << "," << y;
    PlatformFreeBitmap(bitmap);
    ASSERT_EQ(lines.Lines().size(), 2u);
    EXPECT_NE(lines.Lines()[1].find("Picture: wrote " + path + ", 6 x 4, "), std::string::npos) << lines.Lines()[1];
}

TEST_F(ParkPicture, EndsAsAFaultWhenItCannotBeTakenOrWritten)
{
    {
        // The terrain never settles.
        ParkPictureRun run(path.c_str());
        uint64_t drawn = 0;
        EXPECT_EQ(Run(run, drawn, ParkPictureRun::kSettleFrameLimit + 1, false, device), Outcome::kFailed);
    }
    {
        // No window target to read.
        CapturedLogLines lines("not taken");
        ParkPictureRun run(path.c_str());
        uint64_t drawn = 0;
        EXPECT_EQ(Run(run, drawn, ParkPictureRun::kFramesBeforePicture + 3, true, nullptr), Outcome::kFailed);
        ASSERT_EQ(lines.Lines().size(), 1u);
        EXPECT_NE(lines.Lines()[0].find("the device has no window target"), std::string::npos) << lines.Lines()[0];
    }
    {
        // The path became a directory while the park ran.
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        CapturedLogLines lines("could not be written");
        ParkPictureRun run(path.c_str());
        uint64_t drawn = 0;
        EXPECT_EQ(Run(run, drawn, ParkPictureRun::kFramesBeforePicture + 3, true, device), Outcome::kFailed);
        rmdir(path.c_str());
        ASSERT_EQ(lines.Lines().size(), 1u);
        EXPECT_NE(lines.Lines()[0].find("the path is a directory"), std::string::npos) << lines.Lines()[0];
    }
    struct stat st;
    EXPECT_NE(stat(path.c_str(), &st), 0);
}
