/*
 * Drives the recording GPU device through its interface and checks the bytes it really holds, not
 * just that calls succeed. Each test builds its own RecordingDevice, so logs, injected failures
 * and resources do not carry over from one test to the next. Data goes in by initial data, map,
 * update or clear, moves on by copy or resolve, and is read back through Map to be compared with
 * fixed values or with a byte model kept beside it. Work on a deferred context reaches the bytes
 * after FinishCommandList and then ExecuteCommandList on the immediate context. What a test
 * creates it releases before the RecordingDevice goes out of scope.
 */
#include "kestro/src/platform/gpu/GpuRecording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Owns a platform and the four objects made from it. The destructor body runs before the members
// are destroyed, so the context, device, adapter and factory are released while the platform still
// exists.
struct RecordingDevice
{
    GpuRecordingPlatform platform;
    GpuFactory* factory = nullptr;
    GpuAdapter* adapter = nullptr;
    GpuDevice* device = nullptr;
    GpuContext* context = nullptr;
    // The checks are EXPECT because a GoogleTest ASSERT expands to a return statement that a
    // constructor cannot hold.
    RecordingDevice()
    {
        EXPECT_EQ(platform.CreateFactory(&factory), kGpuOk);
        EXPECT_EQ(factory->EnumAdapters(0, &adapter), kGpuOk);
        uint32_t level = 0;
        // No list of wanted levels is passed (null, count 0), so the level checked next is the
        // platform's own default choice.
        EXPECT_EQ(platform.CreateDevice(adapter, nullptr, 0, &device, &level, &context), kGpuOk);
        EXPECT_EQ(level, kGpuFeatureLevel_11_0);
    }
    ~RecordingDevice()
    {
        // Released in the reverse of the order they were obtained in.
        GpuSafeRelease(context);
        GpuSafeRelease(device);
        GpuSafeRelease(adapter);
        GpuSafeRelease(factory);
    }
};

// Describes a texture with one mip and one array slice. Fields not set here, the bind flags among
// them, stay zero from the empty initialiser. CPU access flags are given to staging textures
// alone, yet the tests also map DEFAULT textures directly and expect the recording device to allow
// it.
GpuTexture2DDesc Texture(uint32_t w, uint32_t h, uint32_t format, uint32_t samples, uint32_t usage)
{
    GpuTexture2DDesc d = {};
    d.width = w;
    d.height = h;
    d.mipLevels = 1;
    d.arraySize = 1;
    d.format = format;
    d.sampleCount = samples;
    d.usage = usage;
    d.cpuAccessFlags = usage == kGpuUsage_STAGING ? kGpuCpuAccess_Read | kGpuCpuAccess_Write : 0;
    return d;
}
} // namespace

// Follows bytes through the whole chain of multisampled map, resolve, copy and read map, then does
// the same for buffers, where the copy must equal the initial data.
TEST(GpuRecording, CopyResolveAndMapGiveExactBytes)
{
    RecordingDevice r;
    // A 2x2 four-sample target: sample s of every byte holds 10 * s + byte index.
    GpuTexture2D* ms = nullptr;
    GpuTexture2DDesc msDesc = Texture(2, 2, kGpuFormat_R8G8B8A8_UNORM, 4, kGpuUsage_DEFAULT);
    ASSERT_EQ(r.device->CreateTexture2D(&msDesc, nullptr, &ms), kGpuOk);
    GpuMappedSubresource m;
    ASSERT_EQ(r.context->Map(ms, 0, kGpuMap_WRITE, 0, &m), kGpuOk);
    // Two texels of four bytes make a row of 8, so one sample's 2x2 image takes 16 bytes. The
    // samples lie one after another, which is why the loop below writes sample s from byte s * 16:
    // byte 5 of sample 2 is at 37 and holds 25.
    EXPECT_EQ(m.rowPitch, 8u);
    auto* bytes = static_cast<uint8_t*>(m.data);
    for (uint32_t s = 0; s < 4; ++s)
        for (uint32_t i = 0; i < 16; ++i)
            bytes[s * 16 + i] = uint8_t(10 * s + i);
    r.context->Unmap(ms, 0);

    GpuTexture2D* single = nullptr;
    GpuTexture2DDesc singleDesc = Texture(2, 2, kGpuFormat_R8G8B8A8_UNORM, 1, kGpuUsage_DEFAULT);
    ASSERT_EQ(r.device->CreateTexture2D(&singleDesc, nullptr, &single), kGpuOk);
    // The resolve averages each byte over the four samples. Byte 5 holds 5, 15, 25 and 35, which
    // gives 20.
    r.context->ResolveSubresource(single, 0, ms, 0, kGpuFormat_R8G8B8A8_UNORM);
    GpuTexture2D* staging = nullptr;
    GpuTexture2DDesc stagingDesc = Texture(2, 2, kGpuFormat_R8G8B8A8_UNORM, 1, kGpuUsage_STAGING);
    ASSERT_EQ(r.device->CreateTexture2D(&stagingDesc, nullptr, &staging), kGpuOk);
    r.context->CopyResource(staging, single);
    ASSERT_EQ(r.context->Map(staging, 0, kGpuMap_READ, 0, &m), kGpuOk);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(static_cast<uint8_t*>(m.data)[i], uint8_t(i + 15)) << i;  // (0+10+20+30)/4 + i
    r.context->Unmap(staging, 0);

    // Buffers: initial data, update and copy.
    const uint32_t words[4] = {1, 2, 3, 0xDEADBEEF};
    GpuBufferDesc bd = {16, kGpuUsage_IMMUTABLE, kGpuBind_VertexBuffer, 0, 0, 0};
    GpuSubresourceData init = {words, 0, 0};
    GpuBuffer* source = nullptr;
    ASSERT_EQ(r.device->CreateBuffer(&bd, &init, &source), kGpuOk);
    // The same description is reused with another usage; size and bind flag stay as they were. A
    // staging buffer may be created without initial data, unlike the immutable one tried at the
    // end.
    bd.usage = kGpuUsage_STAGING;
    GpuBuffer* copy = nullptr;
    ASSERT_EQ(r.device->CreateBuffer(&bd, nullptr, &copy), kGpuOk);
    r.context->CopyResource(copy, source);
    ASSERT_EQ(r.context->Map(copy, 0, kGpuMap_READ, 0, &m), kGpuOk);
    EXPECT_EQ(std::memcmp(m.data, words, 16), 0);
    r.context->Unmap(copy, 0);
    bd.usage = kGpuUsage_IMMUTABLE;
    // Stays out of the release list below, since the creation is expected to fail.
    GpuBuffer* refused = nullptr;
    EXPECT_EQ(r.device->CreateBuffer(&bd, nullptr, &refused), kGpuInvalidArg);  // immutable needs data
    for (GpuObject* o : std::initializer_list<GpuObject*>{ms, single, staging, source, copy})
        o->Release();
}

// Clears land in every whole texel once anything reaches the bytes (a map, a copy), the last of
// two clears wins, and a write after a clear keeps the rest of the clear.
TEST(GpuRecording, AClearFillsEveryTexelOfTheTarget)
{
    RecordingDevice r;
    const float first[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    const float colour[4] = {1.0f, 0.5f, 0.0f, 0.25f};
    // The clear colour as stored bytes: 0.5 * 255 = 127.5 becomes 128 and 0.25 * 255 = 63.75
    // becomes 64. The BGRA form holds the same values with red and blue swapped, while the float
    // format stores the four floats unchanged.
    const uint8_t rgba[4] = {255, 128, 0, 64};
    const uint8_t bgra[4] = {0, 128, 255, 64};
    struct Case
    {
        uint32_t format, w, h, texelBytes;
        const void* texel;
    };
    // The sizes include a single texel, a single row, and odd widths and heights, so a fill that
    // works in larger blocks must still get its leftover texels right.
    const Case cases[] = {
        {kGpuFormat_R8G8B8A8_UNORM, 1, 1, 4, rgba},   {kGpuFormat_R8G8B8A8_UNORM, 3, 5, 4, rgba},
        {kGpuFormat_R8G8B8A8_UNORM, 37, 1, 4, rgba},  {kGpuFormat_R8G8B8A8_UNORM, 64, 33, 4, rgba},
        {kGpuFormat_B8G8R8A8_UNORM, 7, 9, 4, bgra},   {kGpuFormat_R32G32B32A32_FLOAT, 5, 3, 16, colour},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format << ", " << c.w << "x" << c.h);
        GpuTexture2D* t = nullptr;
        GpuTexture2D* copy = nullptr;
        GpuTexture2DDesc desc = Texture(c.w, c.h, c.format, 1, kGpuUsage_STAGING);
        ASSERT_EQ(r.device->CreateTexture2D(&desc, nullptr, &t), kGpuOk);
        ASSERT_EQ(r.device->CreateTexture2D(&desc, nullptr, &copy), kGpuOk);
        GpuMappedSubresource m;
        ASSERT_EQ(r.context->Map(t, 0, kGpuMap_WRITE, 0, &m), kGpuOk);
        // Gives the texture known contents that differ from both clear colours, so a texel the
        // clear misses is counted as wrong.
        std::memset(m.data, 0xA5, size_t(m.rowPitch) * c.h);
        r.context->Unmap(t, 0);
        // No map or copy comes between the two clears, so the second has to replace one whose
        // bytes nobody has asked for yet.
        r.context->ClearRenderTarget(t, first);
        r.context->ClearRenderTarget(t, colour);
        // Counts the texels from index "from" onwards that differ from the expected one, finding
        // rows by the mapped pitch. In the 3x5 case texel 10 is row 3, column 1, so it is read at
        // 3 * rowPitch + 4.
        const auto wrongTexels = [&](const GpuMappedSubresource& read, uint32_t from) {
            uint32_t wrong = 0;
            for (uint32_t i = from; i < c.w * c.h; ++i)
                wrong += std::memcmp(static_cast<const uint8_t*>(read.data) + size_t(i / c.w) * read.rowPitch +
                                         size_t(i % c.w) * c.texelBytes,
                                     c.texel, c.texelBytes) != 0;
            return wrong;
        };
        // A map that also reads has to show the cleared bytes. Writing over texel 0 through it
        // then changes that texel alone.
        ASSERT_EQ(r.context->Map(t, 0, kGpuMap_READ_WRITE, 0, &m), kGpuOk);
        EXPECT_EQ(wrongTexels(m, 0), 0u);
        std::memset(m.data, 0x11, c.texelBytes);
        r.context->Unmap(t, 0);
        r.context->CopyResource(copy, t);
        ASSERT_EQ(r.context->Map(copy, 0, kGpuMap_READ, 0, &m), kGpuOk);
        EXPECT_EQ(static_cast<const uint8_t*>(m.data)[0], 0x11);
        // Starts at texel 1 because texel 0 now holds 0x11; the others must still carry the clear
        // colour into the copy.
        EXPECT_EQ(wrongTexels(m, 1), 0u);
        r.context->Unmap(copy, 0);
        copy->Release();
        t->Release();
    }
}

// Covers failures on request, the call log, and how the enumeration calls report a short array or
// an index past the end.
TEST(GpuRecording, InjectedFailuresAndTheCallLog)
{
    RecordingDevice r;
    // Drops what building the device may have logged, so that the first entry checked below comes
    // from this test.
    r.platform.ClearLog();
    // The last two arguments let 1 call through and then fail 2. Of the four calls below, the
    // first succeeds, the second and third run out of memory, and the fourth succeeds again.
    r.platform.FailCall("CreateSamplerState", kGpuOutOfMemory, 1, 2);
    GpuSamplerDesc d = {};
    GpuSamplerState* s[4] = {};
    GpuResult results[4];
    for (int i = 0; i < 4; ++i)
        results[i] = r.device->CreateSamplerState(&d, &s[i]);
    EXPECT_EQ(results[0], kGpuOk);
    EXPECT_EQ(results[1], kGpuOutOfMemory);
    EXPECT_EQ(results[2], kGpuOutOfMemory);
    EXPECT_EQ(results[3], kGpuOk);
    EXPECT_EQ(s[1], nullptr);
    // Failed calls are counted too: 2 that worked and 2 that were refused make 4.
    EXPECT_EQ(r.platform.CallCount("CreateSamplerState"), 4u);
    EXPECT_EQ(r.platform.Log().front(), "CreateSamplerState");
    GpuSafeRelease(s[0]);
    GpuSafeRelease(s[3]);

    // A mode list longer than the space given answers "more data" with what fitted.
    GpuOutput* output = nullptr;
    ASSERT_EQ(r.adapter->EnumOutputs(0, &output), kGpuOk);
    GpuModeDesc modes[4];
    // Goes in as the room in the array and comes out as the number of modes written. Here both are
    // 4, so it is the result code that tells the caller there are more.
    uint32_t count = 4;
    EXPECT_EQ(output->GetDisplayModeList(kGpuFormat_R8G8B8A8_UNORM, 0, &count, modes), kGpuMoreData);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(modes[2].width, 1600u);
    GpuOutput* none = nullptr;
    EXPECT_EQ(r.adapter->EnumOutputs(2, &none), kGpuNotFound);
    output->Release();
}

// A deferred context records on another thread; the immediate context replays the calls in order,
// with the bytes of a discard map written at replay.
TEST(GpuRecording, DeferredCommandListsReplayInOrder)
{
    RecordingDevice r;
    GpuBufferDesc dynamic = {16, kGpuUsage_DYNAMIC, kGpuBind_ConstantBuffer, kGpuCpuAccess_Write, 0, 0};
    GpuBuffer* constants = nullptr;
    ASSERT_EQ(r.device->CreateBuffer(&dynamic, nullptr, &constants), kGpuOk);
    GpuContext* deferred = nullptr;
    ASSERT_EQ(r.device->CreateDeferredContext(&deferred), kGpuOk);
    GpuMappedSubresource m;
    EXPECT_EQ(deferred->Map(constants, 0, kGpuMap_READ, 0, &m), kGpuInvalidArg);  // deferred maps only discard
    GpuCommandList* list = nullptr;
    const uint32_t words[4] = {7, 8, 9, 10};
    // The thread is joined at once, so recording happens off the test's thread but never at the
    // same time as other calls, and the variables captured by reference need no lock.
    std::thread([&] {
        ASSERT_EQ(deferred->Map(constants, 0, kGpuMap_WRITE_DISCARD, 0, &m), kGpuOk);
        // Written between Map and Unmap on the deferred context, these bytes belong to the
        // recording; they reach the buffer when the list is executed.
        std::memcpy(m.data, words, sizeof words);
        deferred->Unmap(constants, 0);
        deferred->IASetPrimitiveTopology(kGpuTopology_TRIANGLELIST);
        deferred->Draw(3, 0);
        ASSERT_EQ(deferred->FinishCommandList(&list), kGpuOk);
    }).join();
    deferred->Release();  // the list keeps what it recorded
    // Empties the log after recording, so the comparison below sees the replay alone: the execute
    // call first, then the four recorded calls under their usual names.
    r.platform.ClearLog();
    r.context->ExecuteCommandList(list);
    const std::vector<std::string> expected = {"ExecuteCommandList", "Map", "Unmap", "IASetPrimitiveTopology", "Draw"};
    EXPECT_EQ(r.platform.Log(), expected);
    ASSERT_EQ(r.context->Map(constants, 0, kGpuMap_READ, 0, &m), kGpuOk);
    EXPECT_EQ(std::memcmp(m.data, words, sizeof words), 0);
    list->Release();
    constants->Release();
}

// Records updates whose source buffers end exactly where the data ends. Recording more than the
// subresource needs, for example a full depth pitch for the last slice, would read past them.
TEST(GpuRecording, DeferredUpdatesCopyOnlyTheirSubresourcesBytes)
{
    RecordingDevice r;
    GpuContext* deferred = nullptr;
    ASSERT_EQ(r.device->CreateDeferredContext(&deferred), kGpuOk);
    // Mip 2 of a 16 x 16 block-compressed texture is one row of one 4 x 4 block (8 bytes); the
    // recorded update keeps exactly what the caller's buffer holds.
    GpuTexture2DDesc td = {16, 16, 3, 1, kGpuFormat_BC1_UNORM, 1, 0, kGpuUsage_DEFAULT, kGpuBind_ShaderResource, 0, 0};
    GpuTexture2D* bc = nullptr;
    ASSERT_EQ(r.device->CreateTexture2D(&td, nullptr, &bc), kGpuOk);
    std::vector<uint8_t> block(8, 0x5A);
    deferred->UpdateSubresource(bc, 2, block.data(), 8, 8);
    // A volume's mip: its depth slices lie depthPitch apart in the caller's bytes.
    GpuTexture3DDesc vd = {2, 2, 2, 1, kGpuFormat_R8G8B8A8_UNORM, kGpuUsage_DEFAULT, kGpuBind_ShaderResource, 0, 0};
    GpuTexture3D* volume = nullptr;
    ASSERT_EQ(r.device->CreateTexture3D(&vd, nullptr, &volume), kGpuOk);
    // Two rows of 8 bytes make a slice of 16. With a depth pitch of 24, slice 0 fills bytes 0 to
    // 15, a gap runs to 23, and slice 1 fills 24 to 39. The buffer therefore needs 24 + 16 = 40
    // bytes, not 2 * 24 = 48.
    std::vector<uint8_t> slices(40, 0);
    std::memset(slices.data(), 1, 16);
    std::memset(slices.data() + 24, 2, 16);
    deferred->UpdateSubresource(volume, 0, slices.data(), 8, 24);
    GpuCommandList* list = nullptr;
    ASSERT_EQ(deferred->FinishCommandList(&list), kGpuOk);
    r.context->ExecuteCommandList(list);
    GpuMappedSubresource m = {};
    ASSERT_EQ(r.context->Map(bc, 2, kGpuMap_READ, 0, &m), kGpuOk);
    EXPECT_EQ(static_cast<uint8_t*>(m.data)[7], 0x5A);
    ASSERT_EQ(r.context->Map(volume, 0, kGpuMap_READ, 0, &m), kGpuOk);
    // The last byte of slice 1, found with the mapped depth pitch, which need not equal the 24
    // used by the source. Had the gap been copied as data, slice 1 would not end in 2.
    EXPECT_EQ(static_cast<uint8_t*>(m.data)[m.depthPitch + 15], 2);
    EXPECT_EQ(static_cast<uint8_t*>(m.data)[15], 1);
    list->Release();
    volume->Release();
    bc->Release();
    deferred->Release();
}

// A region update writes its texels and no other, on the immediate context and replayed from a
// deferred one (which keeps only the region's rows of the caller's bytes); a region that leaves
// the subresource, a block-compressed texture or a volume writes nothing.
TEST(GpuRecording, RegionUpdatesWriteOnlyTheirTexels)
{
    RecordingDevice r;
    GpuContext* deferred = nullptr;
    ASSERT_EQ(r.device->CreateDeferredContext(&deferred), kGpuOk);
    struct Case
    {
        const char* what;
        uint32_t format, texel;
        GpuRect region;
        uint32_t rowPitch;
        bool writes;
    };
    // Regions are left, top, right, bottom, with right and bottom exclusive, on an 8x8 texture.
    // {1, 2, 4, 5} is 3 texels by 3 rows, so tight RGBA rows are 12 bytes. {5, 6, 8, 8} also needs
    // 12 bytes a row but steps 20, leaving 8 to be skipped. The block-compressed case has a texel
    // size of 0, which goes unused because no write is expected.
    const Case cases[] = {
        {"inside, rgba", kGpuFormat_R8G8B8A8_UNORM, 4, {1, 2, 4, 5}, 12, true},
        {"to the corner, from wider rows", kGpuFormat_R8G8B8A8_UNORM, 4, {5, 6, 8, 8}, 20, true},
        {"one texel, coverage bytes", kGpuFormat_A8_UNORM, 1, {7, 0, 8, 1}, 1, true},
        {"a whole level", kGpuFormat_A8_UNORM, 1, {0, 0, 8, 8}, 8, true},
        {"past the right edge", kGpuFormat_A8_UNORM, 1, {6, 0, 9, 2}, 3, false},
        {"past the bottom", kGpuFormat_R8G8B8A8_UNORM, 4, {0, 7, 2, 9}, 8, false},
        {"empty", kGpuFormat_A8_UNORM, 1, {3, 3, 3, 4}, 1, false},
        {"negative", kGpuFormat_A8_UNORM, 1, {-1, 0, 2, 2}, 3, false},
        {"block-compressed", kGpuFormat_BC1_UNORM, 0, {0, 0, 4, 4}, 8, false},
    };
    for (const Case& c : cases)
        for (GpuContext* context : {r.context, deferred})
        {
            const bool replayed = context == deferred;
            SCOPED_TRACE(std::string(c.what) + (replayed ? ", deferred" : ", immediate"));
            GpuTexture2DDesc d = Texture(8, 8, c.format, 1, kGpuUsage_DEFAULT);
            GpuTexture2D* texture = nullptr;
            ASSERT_EQ(r.device->CreateTexture2D(&d, nullptr, &texture), kGpuOk);
            // This first map is made just to learn the pitches, which size the model and place its
            // rows. The model starts at zero, as a new texture does.
            GpuMappedSubresource m = {};
            ASSERT_EQ(r.context->Map(texture, 0, kGpuMap_READ, 0, &m), kGpuOk);
            const uint32_t pitch = m.rowPitch;
            std::vector<uint8_t> model(m.depthPitch, 0);
            r.context->Unmap(texture, 0);
            // Eight rows are enough for the tallest region, the whole level. The values run from 1
            // to 251 and are never 0, so a written byte always differs from the untouched
            // background.
            std::vector<uint8_t> source(size_t(c.rowPitch) * 8);
            for (size_t i = 0; i < source.size(); ++i)
                source[i] = uint8_t(1 + i % 251);
            context->UpdateSubresourceRegion(texture, 0, c.region, source.data(), c.rowPitch);
            if (replayed)
            {
                // The caller's bytes may go once the call returns.
                std::fill(source.begin(), source.end(), uint8_t(0xEE));
                // Finishing a list per case keeps each replay to that case's update, and the
                // deferred context goes on recording for the next one.
                GpuCommandList* list = nullptr;
                ASSERT_EQ(deferred->FinishCommandList(&list), kGpuOk);
                r.context->ExecuteCommandList(list);
                list->Release();
            }
            // Builds the expected bytes, or leaves the model all zero when the region must be
            // refused. For the region {5, 6, 8, 8}, y = 7 and x = 20 map to source byte (7 - 6) *
            // 20 + 20 - 20 = 20, whose value is 21.
            if (c.writes)
                for (int32_t y = c.region.top; y < c.region.bottom; ++y)
                    for (uint32_t x = uint32_t(c.region.left) * c.texel; x < uint32_t(c.region.right) * c.texel; ++x)
                        model[size_t(y) * pitch + x] = uint8_t(1 + (size_t(y - c.region.top) * c.rowPitch + x - c.region.left * c.texel) % 251);
            ASSERT_EQ(r.context->Map(texture, 0, kGpuMap_READ, 0, &m), kGpuOk);
            const uint8_t* bytes = static_cast<const uint8_t*>(m.data);
            // Compares the whole subresource, so a stray write outside the region fails as well.
            EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + model.size()), model);
            r.context->Unmap(texture, 0);
            texture->Release();
        }
    deferred->Release();
}

// The device skips whole copies between targets that hold the same bytes, hands on clears still
// pending and lets a whole copy share its source's bytes until either side is written; whatever it
// skips or shares, random writes (updates and writes through a map), clears and copies between
// three targets leave each holding what a plain byte model says.
TEST(GpuRecording, SkippedAndHandedOnCopiesLeaveTheBytesOfEveryCopy)
{
    RecordingDevice r;
    constexpr uint32_t kW = 4, kH = 3, kBytes = kW * kH * 4;
    GpuTexture2DDesc desc = Texture(kW, kH, kGpuFormat_R8G8B8A8_UNORM, 1, kGpuUsage_DEFAULT);
    // A fixed seed repeats the same operations every time the test runs. It is not reset between
    // the 300 rounds, so the sequence carries on from one to the next.
    uint32_t seed = 12345;
    // A linear congruential generator on wrapping 32-bit arithmetic. The low 8 bits are shifted
    // out because they repeat after short periods, which would show in the small remainders taken
    // below.
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    for (int run = 0; run < 300; ++run)
    {
        GpuTexture2D* t[3] = {};
        std::vector<uint8_t> model[3];
        for (int i = 0; i < 3; ++i)
        {
            ASSERT_EQ(r.device->CreateTexture2D(&desc, nullptr, &t[i]), kGpuOk);
            model[i].assign(kBytes, 0);
        }
        // Collects a short trace for the failure message: "w0 0>1 c0" means target 0 was written,
        // copied to 1, then cleared.
        std::string ops;
        for (int step = 0; step < 14; ++step)
        {
            // b is never a, so a copy always has two different targets. With a = 2, the second
            // draw gives b = 0 or 1.
            const uint32_t a = next() % 3, b = (a + 1 + next() % 2) % 3;
            switch (next() % 5)
            {
            case 0: {  // a write of random bytes
                std::vector<uint8_t> bytes(kBytes);
                for (uint8_t& v : bytes)
                    v = uint8_t(next());
                r.context->UpdateSubresource(t[a], 0, bytes.data(), kW * 4, 0);
                model[a] = bytes;
                ops += "w" + std::to_string(a);
                break;
            }
            case 1: {  // one texel written through a map
                GpuMappedSubresource m;
                // A plain write map must keep the bytes it does not touch, as the model does, even
                // if they come from a pending clear or are shared with another target.
                ASSERT_EQ(r.context->Map(t[a], 0, kGpuMap_WRITE, 0, &m), kGpuOk);
                // The start of a random texel: a draw of 17 gives 17 % 12 = 5 and offset 20, so
                // byte 21, the second channel, is changed.
                const uint32_t at = next() % (kW * kH) * 4;
                const uint8_t v = uint8_t(next());
                static_cast<uint8_t*>(m.data)[at + 1] = v;
                r.context->Unmap(t[a], 0);
                model[a][at + 1] = v;
                ops += "m" + std::to_string(a);
                break;
            }
            case 2: {  // a clear to one of two colours
                // With 0 or 255 the float colour is exactly 0 or 1, so the model needs no rounding
                // rule.
                const uint8_t v = next() % 2 ? 255 : 0;
                const float c[4] = {v / 255.0f, 0.0f, 1.0f, v / 255.0f};
                r.context->ClearRenderTarget(t[a], c);
                for (uint32_t i = 0; i < kBytes; i += 4)
                    model[a][i] = v, model[a][i + 1] = 0, model[a][i + 2] = 255, model[a][i + 3] = v;
                ops += "c" + std::to_string(a);
                break;
            }
            default:  // whole copies, twice as likely as each other step
                r.context->CopySubresourceRegion(t[b], 0, 0, 0, 0, t[a], 0);
                model[b] = model[a];
                ops += std::to_string(a) + ">" + std::to_string(b);
                break;
            }
            ops += ' ';
        }
        // Checking waits until all the steps are done, because a read map after each step could
        // settle pending clears and hide mistakes in how they are handed on.
        for (int i = 0; i < 3; ++i)
        {
            GpuMappedSubresource m;
            ASSERT_EQ(r.context->Map(t[i], 0, kGpuMap_READ, 0, &m), kGpuOk);
            // A single comparison of 48 bytes across three rows relies on the mapped rows being
            // tightly packed at 16 bytes.
            EXPECT_EQ(std::memcmp(m.data, model[i].data(), kBytes), 0) << "target " << i << " after " << ops;
            r.context->Unmap(t[i], 0);
            t[i]->Release();
        }
    }
}

// A texture never written reads as zeros through every path that reads a source in place (a
// resource copy, a row copy between layouts, a whole copy it shares and a partial write into that
// copy) at sizes below and past the bytes the device keeps for such textures, and a small one after.
TEST(GpuRecording, NeverWrittenTexturesReadZerosWhereverTheyAreRead)
{
    RecordingDevice r;
    struct Case
    {
        uint32_t w, h;
    };
    // In bytes these are 64, 4,194,304, 4,915,200 and 60. The small texture comes last to show
    // that zeros still read as zeros after the large ones.
    const Case cases[] = {{4, 4}, {1024, 1024}, {2048, 600}, {3, 5}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const size_t pitch = size_t(c.w) * 4, bytes = pitch * c.h;
        // No value is 0, so a byte that a copy of zeros failed to overwrite stands out.
        const auto pattern = [](size_t n) {
            std::vector<uint8_t> v(n);
            for (size_t i = 0; i < n; ++i)
                v[i] = uint8_t(1 + i % 251);
            return v;
        };
        GpuTexture2DDesc desc = Texture(c.w, c.h, kGpuFormat_R8G8B8A8_UNORM, 1, kGpuUsage_DEFAULT);
        // Two texels wider, so its rows are 8 bytes longer than the source's and the two layouts
        // cannot be copied as one block.
        GpuTexture2DDesc wideDesc = Texture(c.w + 2, c.h, kGpuFormat_R8G8B8A8_UNORM, 1, kGpuUsage_DEFAULT);
        GpuTexture2D *zeros = nullptr, *copied = nullptr, *shared = nullptr, *wide = nullptr;
        ASSERT_EQ(r.device->CreateTexture2D(&desc, nullptr, &zeros), kGpuOk);
        ASSERT_EQ(r.device->CreateTexture2D(&desc, nullptr, &copied), kGpuOk);
        ASSERT_EQ(r.device->CreateTexture2D(&desc, nullptr, &shared), kGpuOk);
        ASSERT_EQ(r.device->CreateTexture2D(&wideDesc, nullptr, &wide), kGpuOk);
        const std::vector<uint8_t> full = pattern(bytes), wideFull = pattern((pitch + 8) * c.h);
        // The two destinations are filled first, since zeros found in them later must then have
        // come from the copy. The texture called shared is left unwritten until its own copy.
        r.context->UpdateSubresource(copied, 0, full.data(), uint32_t(pitch), 0);
        r.context->UpdateSubresource(wide, 0, wideFull.data(), uint32_t(pitch + 8), 0);

        r.context->CopyResource(copied, zeros);
        r.context->CopySubresourceRegion(wide, 0, 0, 0, 0, zeros, 0);
        r.context->CopySubresourceRegion(shared, 0, 0, 0, 0, zeros, 0);
        // Row 1 from texel 1 to the right edge, so the write leaves both the first texel of that
        // row and the other rows to the shared zeros.
        const GpuRect region = {1, 1, int32_t(c.w), 2};
        const std::vector<uint8_t> part = pattern(pitch);
        r.context->UpdateSubresourceRegion(shared, 0, region, part.data(), uint32_t(pitch));

        // Each wide row becomes zero for the source's width and keeps its last 8 bytes. At 4x4 the
        // rows are 24 bytes, so in row 1 bytes 24 to 39 are zero and 40 to 47 keep the pattern.
        std::vector<uint8_t> wideModel = wideFull, sharedModel(bytes, 0);
        for (uint32_t y = 0; y < c.h; ++y)
            std::fill_n(wideModel.begin() + std::ptrdiff_t(y * (pitch + 8)), pitch, uint8_t(0));
        // At 4x4 this places 3 texels, 12 bytes, at offset 16 + 4 = 20.
        std::copy_n(part.begin(), (c.w - 1) * 4, sharedModel.begin() + std::ptrdiff_t(pitch + 4));
        // The source is read back too: the partial write into its copy must not have reached it.
        const struct
        {
            const char* what;
            GpuTexture2D* texture;
            std::vector<uint8_t> model;
        } reads[] = {{"the source", zeros, std::vector<uint8_t>(bytes, 0)},
                     {"a resource copy", copied, std::vector<uint8_t>(bytes, 0)},
                     {"rows copied into a wider texture", wide, wideModel},
                     {"a shared copy written in part", shared, sharedModel}};
        for (const auto& read : reads)
        {
            SCOPED_TRACE(read.what);
            GpuMappedSubresource m = {};
            ASSERT_EQ(r.context->Map(read.texture, 0, kGpuMap_READ, 0, &m), kGpuOk);
            const uint8_t* got = static_cast<const uint8_t*>(m.data);
            // Comparing inside EXPECT_TRUE reports a mismatch without printing the vectors, which
            // hold millions of bytes in the large cases.
            EXPECT_TRUE(std::vector<uint8_t>(got, got + read.model.size()) == read.model);
            r.context->Unmap(read.texture, 0);
        }
        for (GpuTexture2D* t : {zeros, copied, shared, wide})
            t->Release();
    }
}
