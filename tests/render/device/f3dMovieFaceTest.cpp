// The device's movie face: a YV12 frame converted by the built-in "fMovie" effect into a movie
// target on the Vulkan driver matches the recording movie device's picture within 2/255; on the
// recording back end the face loads the effect and sends the quad.
#include "kestro/src/core/movie/f3dRecordingMovieDevice.h"
#include "kestro/src/core/movie/fMovieFFmpegSource.h"
#include "kestro/src/core/movie/fMovieVolume.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dMovieFace.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffectPool.h"

#include "EffectTestSupport.h"
#include "VulkanDeviceFixture.h"
#include "tests/core/files/FilesTestFixture.h"
#include "tools/movie_writer/MovieWriter.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
// Both sizes are even, so the half-size chroma planes come out whole at 8x4.
constexpr uint32_t kW = 16, kH = 8;

// Each plane has its own steps in x and y, so swapped planes or swapped axes change the converted
// picture. Luma stays in 16..235, U in 64..191 and V in 90..189. At (3, 2) the planes hold 16 +
// 133 = 149, 64 + 53 = 117 and 90 + 49 = 139.
uint8_t PlaneValue(int plane, uint32_t x, uint32_t y)
{
    switch (plane)
    {
    case 0: return uint8_t(16 + (x * 37 + y * 11) % 220);
    case 1: return uint8_t(64 + (x * 13 + y * 7) % 128);
    default: return uint8_t(90 + (x * 5 + y * 17) % 100);
    }
}

// One movie frame drawn into a target resolved into a texture, as the movie player does it;
// answers the texture (the caller reads it) or null.
f3dTexture* DrawFrame(f3dMovieDevice& d, f3dTexture** planes, f3dView** target, f3dxEffect** effect)
{
    // YV12 keeps chroma at half the luma size in both directions: one 16x8 plane and two of 8x4.
    const uint32_t sizes[3][2] = {{kW, kH}, {kW / 2, kH / 2}, {kW / 2, kH / 2}};
    for (int p = 0; p < 3; ++p)
    {
        planes[p] = d.CreateTexture2D(kFormatR8Unorm, sizes[p][0], sizes[p][1], 1, kTextureCpuWrite);
        uint8_t* data = nullptr;
        uint32_t pitch = 0;
        // Lock is only reached with a plane to lock, and it fills in both the address and the
        // pitch that the copy below depends on.
        if (!planes[p] || !d.Lock(planes[p], &data, &pitch))
        {
            ADD_FAILURE() << "plane " << p << " cannot be written";
            return nullptr;
        }
        // Rows are stepped by the pitch the lock answered, which may be wider than the plane.
        for (uint32_t y = 0; y < sizes[p][1]; ++y)
            for (uint32_t x = 0; x < sizes[p][0]; ++x)
                data[y * pitch + x] = PlaneValue(p, x, y);
        d.Unlock(planes[p]);
    }
    f3dTexture* picture = d.CreateTexture2D(kFormatRgba8, kW, kH, 1, 0);
    *target = d.CreateRenderTarget(kFormatRgba8, kW, kH, 1);
    // The target is bound inside the condition, after both objects are known to exist; the clear
    // and the quad below go to whatever is bound here.
    if (!picture || !*target || !d.BindRenderTarget(*target))
    {
        ADD_FAILURE() << "no picture or target";
        return nullptr;
    }
    const float black[4] = {0, 0, 0, 1};
    d.ClearTarget(black);
    *effect = d.LoadEffect("fMovie");
    // No failure is added here; callers notice through the null picture or, for the recorded
    // picture, through its empty size.
    if (!*effect)
        return nullptr;
    // The order has to follow the plane indices: 0 is luma, 1 is U and 2 is V.
    const char* names[3] = {"t_Y", "t_U", "t_V"};
    for (int p = 0; p < 3; ++p)
        d.SetTexture(*effect, d.FindParameter(*effect, names[p]), planes[p]);
    const float params[4] = {1, 0, 0, 0};
    d.SetVector(*effect, d.FindParameter(*effect, "g_params"), params);
    auto* v = static_cast<f3dMovieVertex*>(d.AllocateTransientVertices(4, sizeof(f3dMovieVertex)));
    // The movie player's full-target quad with its half-pixel shift.
    const float l = -1.0f - 1.0f / kW, r = 1.0f - 1.0f / kW, t = 1.0f + 1.0f / kH, b = -1.0f + 1.0f / kH;
    // Clip space is 2 wide over 16 pixels, so 1/16 is half a pixel across and 1/8 half a pixel
    // down. That gives l = -1.0625, r = 0.9375, t = 1.125 and b = -0.875. Texture v is 0 at the
    // top edge because the planes store their top row first.
    v[0] = {{l, b}, {0, 1}};
    v[1] = {{l, t}, {0, 0}};
    v[2] = {{r, t}, {1, 0}};
    v[3] = {{r, b}, {1, 1}};
    // The textures, the vector and the vertices are all in place before the pass is applied, and
    // the draw follows it.
    if (!d.Apply(*effect, 0))
    {
        ADD_FAILURE() << "Apply failed";
        return nullptr;
    }
    d.Draw(kPrimitiveQuads, 4);
    // The tests read the picture and not the target, so without this resolve they would not see
    // the quad.
    d.ResolveTarget(*target, picture);
    return picture;
}

// Takes what DrawFrame handed out, also after it stopped half way, which is why the effect may be
// null. The plane parameters are cleared first, so the effect no longer refers to the textures
// when they are released.
void Release(f3dMovieDevice& d, f3dTexture** planes, f3dView* target, f3dxEffect* effect, f3dTexture* picture)
{
    if (effect)
    {
        for (const char* n : {"t_Y", "t_U", "t_V"})
            d.SetTexture(effect, d.FindParameter(effect, n), nullptr);
        d.ReleaseEffect(effect);
    }
    for (int p = 0; p < 3; ++p)
        d.ReleaseTexture(planes[p]);
    d.ReleaseRenderTarget(target);
    d.ReleaseTexture(picture);
}

// The recording movie device's picture of the frame, RGBA rows.
std::vector<uint8_t> RecordedPicture()
{
    f3dRecordingMovieDevice recording(kW, kH);
    f3dTexture* planes[3] = {};
    f3dView* target = nullptr;
    f3dxEffect* effect = nullptr;
    f3dTexture* picture = DrawFrame(recording, planes, &target, &effect);
    // The bytes go into a vector of their own before the picture is released. A failed draw gives
    // an empty vector.
    std::vector<uint8_t> rgba = picture ? recording.Plane(picture) : std::vector<uint8_t>();
    Release(recording, planes, target, effect, picture);
    return rgba;
}
} // namespace

class f3dMovieFaceRecording : public EffectPoolFixture
{
};

TEST_F(f3dMovieFaceRecording, TheFaceLoadsTheBuiltInEffectAndDrawsTheQuad)
{
    f3dMovieFace face(device, nullptr);
    // This refused load must leave the counter alone: EffectsLoaded is still expected to be 1
    // after the load inside DrawFrame.
    EXPECT_EQ(face.LoadEffect("fMovie"), nullptr);  // no pool yet
    face.SetEffectPool(pool);
    f3dTexture* planes[3] = {};
    f3dView* target = nullptr;
    f3dxEffect* effect = nullptr;
    f3dTexture* picture = DrawFrame(face, planes, &target, &effect);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(face.QuadsDrawn(), 1u);
    EXPECT_EQ(face.EffectsLoaded(), 1u);
    // An unknown name answers null even with the pool set.
    EXPECT_EQ(face.LoadEffect("fMovie2"), nullptr);
    std::vector<std::string> log = platform.Log();
    // The four-vertex quad reaches the platform as an indexed draw, and the resolve as a
    // subresource copy.
    EXPECT_NE(std::find(log.begin(), log.end(), "DrawIndexed"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "CopySubresourceRegion"), log.end());
    Release(face, planes, target, effect, picture);
    device->ImmediateContext()->UnbindAll();
}

#if KESTRO_HAVE_VULKAN
using f3dMovieFaceVulkan = EffectVulkanFixture;

TEST_F(f3dMovieFaceVulkan, AFrameConvertedOnTheDriverMatchesTheRecordingDevice)
{
    const std::vector<uint8_t> want = RecordedPicture();
    // 16 x 8 x 4 = 512 bytes. Stopping here keeps the comparison below from indexing an empty or
    // short picture.
    ASSERT_EQ(want.size(), size_t(kW * kH * 4));

    auto* pool = new f3dxEffectPool(device);
    {
        // The face lives in an inner scope so that it is gone before the pool it uses is released.
        f3dMovieFace face(device, pool);
        f3dTexture* planes[3] = {};
        f3dView* target = nullptr;
        f3dxEffect* effect = nullptr;
        f3dTexture* picture = DrawFrame(face, planes, &target, &effect);
        ASSERT_NE(picture, nullptr);
        f3dView* view = picture->GetRenderTargetView(0, 0);
        f3dLockedRect r = view->Lock(0);
        ASSERT_NE(r.data, nullptr);
        int worst = 0;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x)
                for (uint32_t c = 0; c < 4; ++c)
                {
                    // The driver's rows are rowPitch apart while the recorded ones are packed.
                    // Pixel (3, 2) channel 1 is byte 2 * rowPitch + 13 here and byte (2 * 16 + 3)
                    // * 4 + 1 = 141 in the recorded picture.
                    const int got = static_cast<uint8_t*>(r.data)[y * r.rowPitch + x * 4 + c];
                    const int diff = std::abs(got - int(want[(y * kW + x) * 4 + c]));
                    worst = std::max(worst, diff);
                    EXPECT_LE(diff, 2) << x << "," << y << " channel " << c;
                }
        view->Unlock();
        view->Release();
        RecordProperty("WorstDifference", worst);
        Release(face, planes, target, effect, picture);
        device->ImmediateContext()->UnbindAll();
    }
    pool->Release();
}
#endif

#if KESTRO_HAVE_VULKAN
// A movie of the project's movie writer played into a texture through the face on the driver:
// every frame's picture is the recording device's conversion of that frame within 2/255.
TEST_F(f3dMovieFaceVulkan, AMoviePlayedIntoATextureMatchesTheRecordingDevicesConversion)
{
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char folder[] = "/tmp/kestro_moviefaces_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    TempMountConfig config(folder);
    fFileIO::Initialise(&config);
    // Neighbouring colours differ, which lets the loop below tell a new frame from a repeated one.
    const std::vector<MovieFrameColour> colours = {{40, 90, 200}, {80, 160, 60}, {120, 128, 128}, {235, 128, 128}};
    std::string error;
    ASSERT_TRUE(WriteTestMovie(std::string(folder) + "/face.webm", colours, MovieWriterOptions{}, &error)) << error;

    auto* pool = new f3dxEffectPool(device);
    {
        f3dMovieFace face(device, pool);
        // The source reaches the movie through the mounted path, so the file system has to be
        // initialised with the folder before Open.
        fMovieFFmpegSource source(fStringA("\\Scratch\\face.webm"), &face, new fMovieVolume, false);
        ASSERT_TRUE(source.Open());
        ASSERT_TRUE(source.CreateResources());
        ASSERT_TRUE(source.Run());
        // The recording device's conversion of a flat frame (video-range BT.601, rounded).
        auto recorded = [](const MovieFrameColour& c) {
            // For {40, 90, 200} y is 27.94, cb is -38 and cr is 72. Red is 27.94 + 114.91 =
            // 142.85, rounded to 143; green (-15.7) and blue (-48.7) are clamped to 0.
            const float y = 1.164f * (float(c.y) - 16.0f), cb = float(c.u) - 128.0f, cr = float(c.v) - 128.0f;
            auto clamp = [](float v) { return v <= 0.0f ? 0 : v >= 255.0f ? 255 : int(v + 0.5f); };
            return std::array<int, 3>{clamp(y + 1.596f * cr), clamp(y - 0.813f * cr - 0.391f * cb), clamp(y + 2.018f * cb)};
        };
        std::vector<std::array<int, 3>> seen;
        // The bound ends the test if the movie never leaves the playing state; with a sleep of 200
        // microseconds on each empty turn that is at least four seconds of waiting.
        for (int i = 0; i < 20000 && source.GetState() == fMovieVideoSource::kPlaying; ++i)
        {
            const uint64_t drawn = face.QuadsDrawn();
            f3dTexture* target = source.RenderToTexture();
            // A target alone does not mean a new picture. Only a higher quad count shows that this
            // call converted a frame.
            if (face.QuadsDrawn() == drawn || !target)
            {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            f3dView* view = target->GetRenderTargetView(0, 0);
            f3dLockedRect r = view->Lock(0);
            ASSERT_NE(r.data, nullptr);
            std::array<int, 3> first = {};
            bool flat = true;
            for (uint32_t y = 0; y < 48; ++y)
                for (uint32_t x = 0; x < 64; ++x)
                {
                    const uint8_t* p = static_cast<uint8_t*>(r.data) + y * r.rowPitch + x * 4;
                    if (x == 0 && y == 0)
                        first = {p[0], p[1], p[2]};
                    // The tolerance of 3 is for the three channel differences added together,
                    // measured against the top left pixel.
                    flat = flat && std::abs(p[0] - first[0]) + std::abs(p[1] - first[1]) + std::abs(p[2] - first[2]) <= 3;
                }
            view->Unlock();
            view->Release();
            EXPECT_TRUE(flat) << "picture " << seen.size();
            // A frame drawn twice in a row counts once, so seen ends up with one entry for each
            // colour change.
            if (seen.empty() || seen.back() != first)
                seen.push_back(first);
        }
        // Must stop the test on a mismatch, since the loop below indexes colours by the position
        // in seen.
        ASSERT_EQ(seen.size(), colours.size());
        for (size_t i = 0; i < seen.size(); ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(seen[i][size_t(k)], recorded(colours[i])[size_t(k)], 2) << i << " channel " << k;
        // The source is closed while the face it draws through still exists; the face goes at the
        // end of this scope, then the pool, the file system and last the folder.
        source.Close();
        device->ImmediateContext()->UnbindAll();
    }
    pool->Release();
    fFileIO::Shutdown();
    EXPECT_EQ(system((std::string("rm -rf '") + folder + "'").c_str()), 0);
}
#endif
