// Streamed texture resources through the real archive loader, written by the project's texture
// writer, on the recording back end: parts install and release with their best parts and mips,
// also when released off the device thread; parts and records that do not fit are not used.
#include "render/device/TextureResource.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dTexture.h"

#include "kestro/src/core/resource/f3dFormatInfo.h"
#include "kestro/src/platform/gpu/GpuRecording.h"
#include "render/device/f3dAdapterList.h"
#include "render/device/f3dDevice.h"
#include "tests/core/resource/archive/ArchiveTestSupport.h"
#include "tools/kestro_archive/TextureContentWriter.h"

#include <cstdlib>
#include <thread>

#if KESTRO_HAVE_VULKAN
#include "kestro/src/platform/gpu/GpuVulkan.h"
#include "tests/support/VulkanDriverPin.h"
#endif

namespace
{
using TextureContentWriter::Texture;

constexpr uint8_t kGridFormat = 35;
constexpr uint8_t kDecalFormat = 97;

class TextureResourceTest : public ArchiveTest
{
protected:
    // The back end the device runs on: the recording one unless a test asks for the driver.
    virtual GpuPlatform* Platform() { return &platform; }
    void SetUp() override
    {
        ArchiveTest::SetUp();
        f3dObject::DrainDeferred();
        GpuPlatform* backEnd = Platform();
        if (!backEnd)
            GTEST_SKIP() << "no Vulkan driver";
        adapters = new f3dAdapterList(backEnd);
        device = f3dDevice::Create(adapters, 0);
        ASSERT_NE(device, nullptr);
        TextureResource::SetLoaderDevice(device);
        textureType = TextureResource::RegisterResourceType(false);
        streamType = new TextureStreamResourceType();
    }
    void TearDown() override
    {
        delete streamType;
        delete textureType;
        TextureResource::ClearLoaderDevice();
        f3dObject::DrainDeferred();
        if (device)
        {
            EXPECT_EQ(device->TextureCount(), 0u);
            device->Release();
        }
        if (adapters)
            adapters->Release();
        f3dObject::SetOwnerThread(-1);
        ArchiveTest::TearDown();
    }

    TextureResource* Record(ResourceProvider* provider, ResourceTypeDesc* type, const char* name)
    {
        ResourceLockScope lock;
        const fStringA key = type->MakeSymbolKey(name);
        ResourceEntry* e = LookupInProvider(provider, key, SymbolHash(key));
        if (!e || !e->Data())
            return nullptr;
        if (type == streamType)
            return static_cast<TextureStreamResource*>(e->Data())->texture;
        return static_cast<TextureResource*>(e->Data());
    }
    void Request(ResourceArchiveHandle* h, uint32_t level)
    {
        h->RequestPart(fStringA(TextureContentWriter::LevelPartName(level).c_str()), fStringA(), 0, 0.0f);
        Settle();
    }
    void ReleaseLevel(ResourceArchiveHandle* h, uint32_t level)
    {
        h->ReleasePart(fStringA(TextureContentWriter::LevelPartName(level).c_str()));
        Settle();
    }
    // The first byte of a mip of the texture's platform texture, read through a staging copy.
    int FirstByte(f3dTexture* t, uint32_t mip)
    {
        if (!t || !t->Resource())
            return -1;
        GpuTexture2DDesc have;
        t->Resource()->texture->GetDesc(&have);
        GpuTexture2DDesc d = {};
        d.width = std::max(1u, have.width >> mip);
        d.height = std::max(1u, have.height >> mip);
        d.mipLevels = d.arraySize = d.sampleCount = 1;
        d.format = have.format;
        d.usage = kGpuUsage_STAGING;
        d.cpuAccessFlags = kGpuCpuAccess_Read;
        GpuTexture2D* staging = nullptr;
        if (!GpuSucceeded(device->PlatformDevice()->CreateTexture2D(&d, nullptr, &staging)))
            return -1;
        GpuContext* c = device->PlatformContext();
        c->CopySubresourceRegion(staging, 0, 0, 0, 0, t->Resource()->texture, mip);
        GpuMappedSubresource m = {};
        int b = -1;
        if (GpuSucceeded(c->Map(staging, 0, kGpuMap_READ, 0, &m)))
        {
            b = *static_cast<uint8_t*>(m.data);
            c->Unmap(staging, 0);
        }
        staging->Release();
        return b;
    }
    static int Tag(uint32_t level, uint32_t mip) { return int(level << 6 | mip << 2); }
    // Streams a three-part texture in and out, one release off the device thread.
    void StreamThreeParts();

    GpuRecordingPlatform platform;
    f3dAdapterList* adapters = nullptr;
    f3dDevice* device = nullptr;
    TextureResourceType* textureType = nullptr;
    TextureStreamResourceType* streamType = nullptr;
};

Texture ThreeLevels(uint8_t format = kGridFormat)
{
    Texture t;
    t.name = "Grid";
    t.format = format;
    t.levels = {{64, 64, 7}, {32, 32, 6}, {16, 16, 5}};
    t.streamName = "GridStream";
    return t;
}
} // namespace

void TextureResourceTest::StreamThreeParts()
{
    Write("grid", TextureContentWriter::TextureArchive({ThreeLevels()}));
    ResourceArchiveHandle* h = Load("grid");
    ASSERT_EQ(ArchiveLoadState(h), 2);
    TextureResource* r = Record(h, textureType, "Grid");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Record(h, streamType, "GridStream"), r) << "the stream shares the texture's record";
    // The base part finished: no texture for a 2D resource, no part in use.
    EXPECT_EQ(r->texture, nullptr);
    EXPECT_EQ(r->bestPart, 3);

    Request(h, 1);
    f3dTexture* shown = r->texture;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(r->bestPart, 1);
    EXPECT_EQ(shown->Width(), 32);
    EXPECT_EQ(shown->MipCount(), 6);
    EXPECT_EQ(FirstByte(shown, 0), Tag(1, 0));
    EXPECT_EQ(FirstByte(shown, 5), Tag(1, 5));

    // A less detailed part arriving late is not used, but counts as resident.
    Request(h, 2);
    EXPECT_EQ(r->bestPart, 1);
    EXPECT_EQ(shown->Width(), 32);
    EXPECT_EQ(r->levels[2].resident, 1);

    // The best part moves its resource into the texture holders already have.
    Request(h, 0);
    EXPECT_EQ(r->texture, shown);
    EXPECT_EQ(r->bestPart, 0);
    EXPECT_EQ(shown->Width(), 64);
    EXPECT_EQ(shown->MipCount(), 7);
    EXPECT_EQ(FirstByte(shown, 0), Tag(0, 0));

    // Releasing the best part keeps the next resident part's mips: 7 - 6 dropped, the rest of
    // level 0's data kept.
    ReleaseLevel(h, 0);
    EXPECT_EQ(r->bestPart, 1);
    EXPECT_EQ(r->levels[0].resident, 0);
    EXPECT_EQ(shown->Width(), 32);
    EXPECT_EQ(shown->MipCount(), 6);
    EXPECT_EQ(FirstByte(shown, 0), Tag(0, 1));

    // Released on another thread: the bookkeeping is done there, the mip change waits for the
    // device thread's frame end.
    std::thread worker([&] { ReleaseLevel(h, 1); });
    worker.join();
    EXPECT_EQ(r->bestPart, 2);
    EXPECT_EQ(shown->MipCount(), 6);
    EXPECT_EQ(device->PendingFrameEndTasks(), 1u);
    device->BeginFrame();
    device->EndFrame();
    EXPECT_EQ(device->PendingFrameEndTasks(), 0u);
    EXPECT_EQ(shown->Width(), 16);
    EXPECT_EQ(shown->MipCount(), 5);
    EXPECT_EQ(FirstByte(shown, 0), Tag(0, 2));

    // The last level part: nothing resident below it, the texture stays as it is.
    ReleaseLevel(h, 2);
    EXPECT_EQ(r->bestPart, 3);
    EXPECT_EQ(shown->MipCount(), 5);
    Unload(h);
}

TEST_F(TextureResourceTest, AThreePartTextureStreamsInAndOutWithItsBestPartsAndMips)
{
    StreamThreeParts();
}

TEST_F(TextureResourceTest, ABetterPartFinishedOffTheDeviceThreadIsInstalledAtTheFrameEnd)
{
    Write("late", TextureContentWriter::TextureArchive({ThreeLevels()}));
    ResourceArchiveHandle* h = Load("late");
    TextureResource* r = Record(h, textureType, "Grid");
    ASSERT_NE(r, nullptr);
    Request(h, 2);
    f3dTexture* shown = r->texture;
    ASSERT_NE(shown, nullptr);
    std::thread worker([&] { Request(h, 0); });
    worker.join();
    EXPECT_EQ(r->bestPart, 0);
    EXPECT_EQ(shown->Width(), 16) << "contexts may be drawing with it: unchanged until the frame end";
    device->BeginFrame();
    device->EndFrame();
    EXPECT_EQ(shown->Width(), 64);
    EXPECT_EQ(FirstByte(shown, 0), Tag(0, 0));
    Unload(h);
}

// A texture whose level sits in the archive's main part beside its record is shown once the
// archive has loaded, with its own bytes, and never streams.
TEST_F(TextureResourceTest, AResidentTextureIsShownWhenItsArchiveLoads)
{
    Texture t;
    t.name = "Mask";
    t.format = kGridFormat;
    t.levels = {{16, 8, 1}};
    t.data = {std::vector<uint8_t>(16 * 8 * 4, 0x5A)};
    ArchiveWriter::ArchiveDesc desc;
    ArchiveWriter::PartDesc main;
    main.name = "main";
    ASSERT_TRUE(TextureContentWriter::AddResidentTextures(desc, main, {t}));
    desc.parts.push_back(std::move(main));
    Write("resident", desc);
    ResourceArchiveHandle* h = Load("resident");
    ASSERT_EQ(ArchiveLoadState(h), 2);
    TextureResource* r = Record(h, textureType, "Mask");
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->texture, nullptr);
    EXPECT_EQ(r->bestPart, 0);
    EXPECT_EQ(r->levels[0].resident, 1);
    EXPECT_EQ(r->texture->Width(), 16);
    EXPECT_EQ(r->texture->Height(), 8);
    EXPECT_EQ(FirstByte(r->texture, 0), 0x5A);
    Unload(h);
}

TEST_F(TextureResourceTest, PartsOfTheWrongLengthAreNotUsed)
{
    Texture t = ThreeLevels();
    t.data.resize(3);
    t.data[1] = TextureContentWriter::Pattern(t, 1);
    t.data[1].pop_back();  // one byte short
    t.data[0] = TextureContentWriter::Pattern(t, 0);
    t.data[0].push_back(0);  // one byte long
    Texture cube;
    cube.name = "Sky";
    cube.format = kGridFormat;
    cube.dimension = TextureResource::kCube;
    cube.arraySize = 6;
    cube.levels = {{8, 8, 4}, {4, 4, 3}};
    cube.data.resize(2);
    // Longer than the six faces: a buffer of the texture's size must not take it.
    cube.data[0] = TextureContentWriter::Pattern(cube, 0);
    cube.data[0].resize(cube.data[0].size() + 4096, 0xEE);
    Write("short", TextureContentWriter::TextureArchive({t, cube}));
    ResourceArchiveHandle* h = Load("short");
    ASSERT_EQ(ArchiveLoadState(h), 2);
    TextureResource* r = Record(h, textureType, "Grid");
    TextureResource* sky = Record(h, textureType, "Sky");
    ASSERT_NE(r, nullptr);
    ASSERT_NE(sky, nullptr);
    // The cube's base part made its (unrealised) texture.
    ASSERT_NE(sky->texture, nullptr);
    EXPECT_EQ(sky->texture->Dimension(), kf3dTextureCube);

    Request(h, 1);
    EXPECT_EQ(r->texture, nullptr);
    EXPECT_EQ(r->bestPart, 3);
    EXPECT_EQ(r->levels[1].resident, 0);
    // The cube's good level 1 streams in: six faces, uploaded on the device thread.
    EXPECT_EQ(sky->bestPart, 1);
    EXPECT_EQ(sky->texture->Width(), 4);
    EXPECT_EQ(sky->texture->PendingData(), nullptr);

    Request(h, 0);
    EXPECT_EQ(r->texture, nullptr);
    EXPECT_EQ(r->bestPart, 3);
    EXPECT_EQ(sky->bestPart, 1);
    EXPECT_EQ(sky->texture->Width(), 4);
    Unload(h);
}

TEST_F(TextureResourceTest, DamagedRecordsRefuseTheirArchive)
{
    struct Case
    {
        const char* name;
        size_t offset;
        uint8_t value;
    };
    const Case cases[] = {
        {"no level entries", 18, 0},
        {"unknown format", 16, 200},
        {"format without elements", 16, 0},
        {"a best part other than the base part", 19, 1},
        {"a zero width", 24, 0},
        {"more mips than the extent has", 28, 9},
        {"a resident flag in the file", 29, 1},
        {"a texture pointer in the file", 0, 1},
        {"a cube map of one slice", 17, 3},
    };
    for (const Case& c : cases)
    {
        ArchiveWriter::ArchiveDesc desc = TextureContentWriter::TextureArchive({ThreeLevels()});
        for (ArchiveWriter::BlockDesc& b : desc.parts[0].blocks)
            if (b.bytes.size() == 24 + 18)
            {
                b.bytes[c.offset] = c.value;
                if (c.offset == 24)
                    b.bytes[25] = 0;
            }
        const std::string name = std::string("bad") + std::to_string(&c - cases);
        Write(name, desc);
        ResourceArchiveHandle* h = Load(name);
        EXPECT_NE(ArchiveLoadState(h), 2) << c.name;
        Unload(h);
    }
}

TEST_F(TextureResourceTest, PartLayoutsCountWholeBlocksPerMip)
{
    // A BC texture of 20 x 12 texels: 5 x 3 blocks, then 3 x 2, then 2 x 1 (8 bytes a block).
    EXPECT_EQ(TextureResource::PartBytes(kDecalFormat, 20, 12, 3, 1), (15u + 6u + 2u) * 8u);
    EXPECT_EQ(TextureResource::PartBytes(kGridFormat, 4, 4, 3, 6), (16u + 4u + 1u) * 4u * 6u);
    EXPECT_EQ(TextureResource::PartBytes(0, 4, 4, 1, 1), 0u);

    Texture bc;
    bc.name = "Decal";
    bc.format = kDecalFormat;
    bc.levels = {{20, 12, 3}};
    Write("bc", TextureContentWriter::TextureArchive({bc}));
    ResourceArchiveHandle* h = Load("bc");
    TextureResource* r = Record(h, textureType, "Decal");
    ASSERT_NE(r, nullptr);
    Request(h, 0);
    ASSERT_NE(r->texture, nullptr);
    EXPECT_EQ(r->texture->Width(), 20);
    EXPECT_EQ(FirstByte(r->texture, 2), Tag(0, 2));
    Unload(h);
}

TEST_F(TextureResourceTest, ReportRowsAndDataSizes)
{
    Write("report", TextureContentWriter::TextureArchive({ThreeLevels()}));
    ResourceArchiveHandle* h = Load("report");
    TextureResource* r = Record(h, textureType, "Grid");
    ASSERT_NE(r, nullptr);
    fArray<fStringA> columns, row, streamRow;
    textureType->ListReportColumns(columns);
    ASSERT_EQ(columns.Count(), 4u);
    EXPECT_STREQ(columns[3].CStr(), "Levels");
    textureType->GetReportValues(row, r);
    ASSERT_EQ(row.Count(), 4u);
    EXPECT_STREQ(row[0].CStr(), "16");
    EXPECT_STREQ(row[1].CStr(), "16");
    EXPECT_STREQ(row[2].CStr(), f3dGetFormatName(kGridFormat));
    EXPECT_STREQ(row[3].CStr(), "5");

    uint64_t gpu = 1, cpu = 0;
    EXPECT_TRUE(textureType->GetDataSizes(gpu, cpu, r));
    EXPECT_EQ(gpu, 0u);
    EXPECT_EQ(cpu, 6u * (3u + 24u));
    Request(h, 1);
    EXPECT_TRUE(textureType->GetDataSizes(gpu, cpu, r));
    EXPECT_EQ(gpu, r->texture->GetMemorySize());
    TextureStreamResource stream = {r};
    EXPECT_TRUE(streamType->GetDataSizes(gpu, cpu, &stream));
    EXPECT_EQ(cpu, 8u);
    streamType->GetReportValues(streamRow, &stream);
    ASSERT_EQ(streamRow.Count(), 4u);
    EXPECT_STREQ(streamRow[0].CStr(), "32");
    EXPECT_STREQ(streamRow[3].CStr(), "5");
    Unload(h);
}

#if KESTRO_HAVE_VULKAN
namespace
{
class TextureResourceVulkanTest : public TextureResourceTest
{
protected:
    GpuPlatform* Platform() override
    {
        setenv("KESTRO_VULKAN_VALIDATION", "1", 0);
        PinVulkanDriverLibraries();
        return GpuVulkan::Open(nullptr);
    }
    void TearDown() override
    {
        const bool ran = device != nullptr;
        TextureResourceTest::TearDown();
        if (ran)
        {
            EXPECT_EQ(GpuVulkan::ValidationErrors(), 0u);
        }
    }
};
} // namespace

TEST_F(TextureResourceVulkanTest, AThreePartTextureStreamsInAndOutOnTheDriver)
{
    ASSERT_STREQ(adapters->Platform()->Name(), "vulkan");
    StreamThreeParts();
}
#endif
