// The image-capture node on the recording back end: a request copies the image in its frame and
// writes one bitmap of it in the next, named from the time of writing; the states between.
#include "render/views/system/fRenderImageCaptureNode.h"

#include "render/core/scene/fRenderTexture.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "tests/render/core/RenderScratchFiles.h"
#include "tests/render/device/DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// Drives the node by hand, PrepareResources and then Execute for each frame, and checks its state
// and the files that land in a scratch folder. MakeImage fills a texture and keeps the same bytes
// in rgba, so that a written bitmap can be compared with them. A request takes two frames: the
// first leaves a copy, the second writes it and returns the node to idle. Destroying the node
// while a copy is pending writes it as well.
class ImageCaptureNode : public RecordingDeviceFixture
{
protected:
    void SetUp() override
    {
        RecordingDeviceFixture::SetUp();
        ASSERT_TRUE(files.Open());
    }
    void TearDown() override
    {
        files.Close();
        RecordingDeviceFixture::TearDown();
    }
    // An image of w x h texels of format 35 (R8G8B8A8) filled with a pattern.
    void MakeImage(fRenderTexture& image, uint32_t w, uint32_t h)
    {
        ASSERT_TRUE(image.Create(device, 35, uint16_t(w), uint16_t(h), 0x6, 1));
        rgba.resize(size_t(w) * h * 4);
        // The values wrap at 256 and begin 7, 36, 65, 94. As 29 is odd, 256 bytes in a row all
        // differ, so a swapped channel or row shows up.
        for (size_t i = 0; i < rgba.size(); ++i)
            rgba[i] = uint8_t(i * 29 + 7);
        f3dView* v = image.GetRenderTargetView(0);
        const f3dLockedRect r = v->Lock(1);
        ASSERT_NE(r.data, nullptr);
        // Copied row by row, because the locked rows lie rowPitch bytes apart, which may be more
        // than the w * 4 bytes of a packed row in rgba.
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(static_cast<uint8_t*>(r.data) + size_t(y) * r.rowPitch, &rgba[size_t(y) * w * 4], size_t(w) * 4);
        v->Unlock();
    }
    // One frame as the pipeline runs a root node: the resource walk, then execution.
    static void Frame(fRenderImageCaptureNode& node)
    {
        node.PrepareResources();
        node.Execute(nullptr);
    }
    std::vector<std::string> Captures() const
    {
        std::vector<std::string> out;
        const std::filesystem::path folder = files.Native() + "/ImageCapture";
        // The folder may not exist yet, and a directory_iterator throws on a missing path; no
        // folder counts as no captures.
        if (std::filesystem::is_directory(folder))
            for (const auto& e : std::filesystem::directory_iterator(folder))
                out.push_back(e.path().filename().string());
        return out;
    }

    RenderScratchFiles files;
    // Holds the last image made, top row first and without padding; the next MakeImage overwrites
    // it.
    std::vector<uint8_t> rgba;
};
} // namespace

TEST_F(ImageCaptureNode, TwoRequestsInAnIdleFrameGiveOneFileNamedFromTheTimeOfWriting)
{
    fRenderTexture image;
    MakeImage(image, 5, 3);
    fRenderImageCaptureNode node(device);
    node.SetTargets(&image, nullptr);
    EXPECT_TRUE(node.Request());
    // Refused because one request is already pending, which is why a single file comes out.
    EXPECT_FALSE(node.Request());
    EXPECT_EQ(node.CurrentState(), fRenderImageCaptureNode::kRequested);

    // The two halves of the frame are called separately here to see the state between them.
    node.PrepareResources();
    EXPECT_EQ(node.CurrentState(), fRenderImageCaptureNode::kTargetCreated);
    node.Execute(nullptr);
    EXPECT_EQ(node.CurrentState(), fRenderImageCaptureNode::kCopied);
    EXPECT_TRUE(Captures().empty());
    // The clock may pass to a new second during the write, so both ends are noted and each second
    // between them is tried as the name.
    const std::time_t before = std::time(nullptr);
    Frame(node);
    const std::time_t after = std::time(nullptr);
    EXPECT_EQ(node.CurrentState(), fRenderImageCaptureNode::kIdle);
    EXPECT_EQ(node.FilesWritten(), 1u);
    Frame(node);
    Frame(node);
    EXPECT_EQ(node.FilesWritten(), 1u);

    const std::vector<std::string> written = Captures();
    ASSERT_EQ(written.size(), 1u);
    // The name is the local time of the write.
    bool named = false;
    for (std::time_t t = before; t <= after && !named; ++t)
    {
        std::tm local = {};
        localtime_r(&t, &local);
        char want[64];
        // tm_year counts from 1900 and tm_mon from 0, hence the additions.
        fRenderImageCaptureNode::FormatPath(want, sizeof(want), local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                            local.tm_hour, local.tm_min, local.tm_sec);
        // The directory listing gives a bare file name, so the folder prefix is skipped and the
        // extension, which the formatted path lacks, is added.
        named = written[0] + "" == std::string(want + std::strlen("ImageCapture\\")) + ".bmp";
    }
    EXPECT_TRUE(named) << written[0];
    EXPECT_EQ(std::string(node.LastPath()), "ImageCapture\\" + written[0].substr(0, written[0].size() - 4));

    // The pixels, bottom-up in blue, green, red order (format 35 stores red first).
    const std::vector<uint8_t> file = files.Read("ImageCapture/" + written[0]);
    // The headers take 54 bytes, and a row of 5 texels takes 15 bytes padded to 16, which makes
    // 102 in all.
    ASSERT_EQ(file.size(), 54u + 3u * 16u);
    // The file's row k is the image's row 2 - k, and its channel c is the image's channel 2 - c.
    // The first pixel byte, file[54], is thus rgba[42], the third byte of the bottom row's first
    // texel.
    for (uint32_t k = 0; k < 3; ++k)
        for (uint32_t x = 0; x < 5; ++x)
            for (uint32_t c = 0; c < 3; ++c)
                ASSERT_EQ(file[54 + k * 16 + 3 * x + c], rgba[((2 - k) * 5 + x) * 4 + (2 - c)]) << k << " " << x << " " << c;
}

TEST_F(ImageCaptureNode, RowsArePaddedToFourBytes)
{
    struct Case
    {
        uint32_t width;
        // One texel is 3 bytes and is padded to 4; four texels are 12 and need no padding. The
        // files are 62 and 78 bytes long.
        uint32_t rowBytes;
    };
    for (const Case c : {Case{1, 4}, Case{4, 12}})
    {
        fRenderTexture image;
        MakeImage(image, c.width, 2);
        fRenderImageCaptureNode node(device);
        node.SetTargets(&image, nullptr);
        ASSERT_TRUE(node.Request());
        Frame(node);
        Frame(node);
        ASSERT_EQ(node.FilesWritten(), 1u);
        // LastPath separates with a backslash and has no extension, so both are adapted before the
        // file is read.
        const std::string path = std::string(node.LastPath()).replace(0, std::strlen("ImageCapture\\"), "ImageCapture/");
        const std::vector<uint8_t> file = files.Read(path + ".bmp");
        EXPECT_EQ(file.size(), 54u + 2u * c.rowBytes) << c.width;
        // Names go down to the second only, so both cases could get the same one; removing the
        // folder keeps them apart.
        std::filesystem::remove_all(files.Native() + "/ImageCapture");
    }
}

TEST_F(ImageCaptureNode, ARequestWaitsForAColourTextureAndAFailedWriteGoesIdle)
{
    fRenderImageCaptureNode node(device);
    // Never created, so it has no colour texture, and the request stays pending however many
    // frames run.
    fRenderTexture empty;
    node.SetTargets(&empty, nullptr);
    ASSERT_TRUE(node.Request());
    Frame(node);
    Frame(node);
    EXPECT_EQ(node.CurrentState(), fRenderImageCaptureNode::kRequested);

    // A file where the folder would be: neither the folder nor the bitmap can be made.
    {
        std::FILE* f = std::fopen((files.Native() + "/ImageCapture").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    fRenderTexture image;
    MakeImage(image, 2, 2);
    // No new request is made: the pending one goes ahead with this image, copying in the first
    // frame and failing to write in the second.
    node.SetTargets(&image, nullptr);
    Frame(node);
    Frame(node);
    EXPECT_EQ(node.CurrentState(), fRenderImageCaptureNode::kIdle);
    EXPECT_EQ(node.FilesWritten(), 0u);
    // A failed write must not block the node, so the next request is accepted.
    EXPECT_TRUE(node.Request());
}

TEST_F(ImageCaptureNode, ACopyStillUnwrittenAtShutdownIsWritten)
{
    // Declared outside the inner scope so that it outlives the node, whose destruction does the
    // write.
    fRenderTexture image;
    MakeImage(image, 3, 3);
    {
        fRenderImageCaptureNode node(device);
        node.SetTargets(&image, nullptr);
        ASSERT_TRUE(node.Request());
        Frame(node);
        // One frame only, since a second would write the file and leave the destructor nothing to
        // do.
        ASSERT_EQ(node.CurrentState(), fRenderImageCaptureNode::kCopied);
    }
    EXPECT_EQ(Captures().size(), 1u);
}
