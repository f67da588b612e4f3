// Buffers, textures and views on the recording back end: platform descriptions from the flag
// words, views, recycling, CPU locks and the upload of pending data.
#include "render/device/f3dBuffer.h"
#include "render/device/f3dComputeState.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dTexture.h"

#include "DeviceTestSupport.h"

#include "kestro/src/core/memory/fMemory.h"

#include <string>

using f3dResources = RecordingDeviceFixture;

// Each row creates a buffer from a format, count, flag word and stride, then compares the
// description that reached the platform with the one written in the table.
TEST_F(f3dResources, BufferFlagWordsGiveTheirPlatformDescriptions)
{
    // wantStride is what the buffer object reports, want is the platform description, and view
    // tells whether a shader-resource view is made along with the buffer.
    struct Case
    {
        const char* name;
        uint32_t format;
        uint32_t count;
        uint16_t flags;
        uint16_t stride;
        uint16_t wantStride;
        GpuBufferDesc want;
        bool view;
    };
    // Width is count times stride: 8 elements of format 16 take 8 * 4 = 32 bytes, and with neither
    // format nor stride an element is one byte. Constant buffers are the exception: 4 * 16 = 64 is
    // already a multiple of 16, yet the width is 80. CPU write alone makes a buffer dynamic, while
    // the staging flag takes precedence and leaves it without bind flags.
    const Case cases[] = {
        {"format gives the stride", 16, 8, 0, 0, 4, {32, kGpuUsage_DEFAULT, kGpuBind_ShaderResource, 0, 0, 4}, true},
        {"no format, no stride", 0, 8, 0, 0, 1, {8, kGpuUsage_DEFAULT, kGpuBind_ShaderResource, 0, 0, 1}, true},
        {"constant buffers round up past their size", 0, 4, kf3dBuffer_Constant, 16, 16,
         {80, kGpuUsage_DEFAULT, kGpuBind_ConstantBuffer, 0, 0, 16}, false},
        {"staging with CPU read and write", 0, 4, kf3dBuffer_Staging | kf3dBuffer_CpuWrite | kf3dBuffer_CpuRead, 16, 16,
         {64, kGpuUsage_STAGING, 0, kGpuCpuAccess_Write | kGpuCpuAccess_Read, 0, 16}, false},
        {"structured unordered access", 0, 4, kf3dBuffer_Structured | kf3dBuffer_UnorderedAccess, 16, 16,
         {64, kGpuUsage_DEFAULT, kGpuBind_ShaderResource | kGpuBind_UnorderedAccess, 0, kf3dMiscBufferStructured, 16}, true},
        {"dynamic vertex", 0, 4, kf3dBuffer_Vertex | kf3dBuffer_CpuWrite, 12, 12,
         {48, kGpuUsage_DYNAMIC, kGpuBind_VertexBuffer, kGpuCpuAccess_Write, 0, 12}, false},
    };
    for (const Case& c : cases)
    {
        f3dBuffer* b = device->CreateBuffer(c.format, c.count, c.flags, c.stride, nullptr);
        ASSERT_NE(b, nullptr) << c.name;
        // The description is read through this pointer, so a missing resource has to end the test
        // here.
        ASSERT_NE(b->Resource(), nullptr) << c.name;
        EXPECT_EQ(b->Stride(), c.wantStride) << c.name;
        const GpuBufferDesc& d = b->Resource()->desc;
        // Putting the six fields into vectors compares them at once and prints both sides in full
        // when one differs.
        EXPECT_EQ(std::vector<uint32_t>({d.byteWidth, d.usage, d.bindFlags, d.cpuAccessFlags, d.miscFlags, d.structureByteStride}),
                  std::vector<uint32_t>({c.want.byteWidth, c.want.usage, c.want.bindFlags, c.want.cpuAccessFlags,
                                         c.want.miscFlags, c.want.structureByteStride}))
            << c.name;
        // In this table a view goes with the shader-resource bind flag: the constant, staging and
        // vertex rows have neither.
        EXPECT_EQ(b->Resource()->view != nullptr, c.view) << c.name;
        if (c.view && (c.flags & kf3dBuffer_Structured))
        {
            // A structured buffer's view has no typed format, since its elements are described by
            // the stride alone.
            EXPECT_EQ(b->Resource()->view->Format(), uint32_t(kGpuFormat_UNKNOWN)) << c.name;
        }
        b->Release();
    }
    f3dObject::DrainDeferred();
}

TEST_F(f3dResources, UnorderedViewsOfAWholeBufferCountItsElements)
{
    f3dBuffer* b = device->CreateBuffer(16, 256, kf3dBuffer_UnorderedAccess, 0, nullptr);
    // A count of -1 stands for the whole buffer, so the view must report all 256 elements.
    f3dUnorderedAccessView* uav = f3dBuffer::CreateUnorderedAccessView(device, b, 16, -1);
    ASSERT_NE(uav, nullptr);
    GpuBufferUavDesc d;
    uav->Platform()->GetDesc(&d);
    EXPECT_EQ(d.numElements, 256u);
    b->Release();  // the view keeps it
    uav->Release();
    f3dObject::DrainDeferred();
}

TEST_F(f3dResources, AFailedBufferKeepsTryingAtEachLock)
{
    platform.FailCall("CreateBuffer", kGpuFail);
    f3dBuffer* b = device->CreateBuffer(0, 4, kf3dBuffer_Vertex | kf3dBuffer_CpuWrite, 4, nullptr);
    ASSERT_NE(b, nullptr);
    // The failed creation still answers a buffer object, only without a platform resource; callers
    // have to expect that state.
    EXPECT_EQ(b->Resource(), nullptr);
    const uint32_t data[4] = {1, 2, 3, 4};
    // The injected failure is used up by now, so this write creates the missing resource and then
    // fills it.
    ASSERT_TRUE(b->Update(data, 4, 4));
    GpuMappedSubresource m;
    // Maps the platform buffer directly, past the buffer object, to see the bytes that really
    // arrived. The recording back end allows a read map of a buffer made for CPU writes.
    ASSERT_EQ(device->PlatformContext()->Map(b->Resource()->buffer, 0, kGpuMap_READ, 0, &m), kGpuOk);
    EXPECT_EQ(std::memcmp(m.data, data, sizeof data), 0);
    // An update larger than the buffer writes the buffer's bytes and no further (asan).
    const uint32_t more[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // 8 * 4 = 32 bytes are offered to a 16-byte buffer. The update is cut to the buffer's size and
    // still reports success.
    ASSERT_TRUE(b->Update(more, 8, 4));
    b->Release();
    f3dObject::DrainDeferred();
}

TEST_F(f3dResources, TexturesTakeFullMipChainsAndTheirUsageFromTheFlags)
{
    // A mip count of 0 asks for the full chain, which follows the longer edge: 1000, 500, 250,
    // 125, 62, 31, 15, 7, 3, 1 makes 10 levels. The 256 cube below gets 9.
    f3dTexture* t = device->CreateTexture2D(35, 1000, 600, 0, 0, 0, 1, nullptr);
    f3dTexture* cube = device->CreateTextureCube(35, 256, 0, 0);
    EXPECT_EQ(t->MipCount(), 10);
    EXPECT_EQ(cube->MipCount(), 9);
    EXPECT_EQ(cube->ArraySize(), 6);

    struct Case
    {
        uint16_t flags;
        uint8_t mips;
        uint32_t usage;
    };
    // CPU write gives dynamic usage only with a single mip, because Direct3D 11 has no dynamic
    // textures with more; with two mips the same flag falls back to default usage.
    for (const Case c : {Case{kf3dTexture_CpuWrite, 1, kGpuUsage_DYNAMIC}, Case{kf3dTexture_CpuWrite, 2, kGpuUsage_DEFAULT},
                         Case{kf3dTexture_Immutable, 1, kGpuUsage_IMMUTABLE}})
    {
        f3dTexture* x = device->CreateTexture2D(35, 8, 8, c.mips, c.flags, 0, 1, nullptr);
        // Makes the platform texture directly, so its usage can be read before the resource is
        // handed to the texture object below.
        f3dTextureResource* r = device->CreateD3DTexture(x, nullptr);
        ASSERT_NE(r, nullptr);
        GpuTexture2DDesc d;
        r->texture->GetDesc(&d);
        EXPECT_EQ(d.usage, c.usage) << c.flags << "/" << int(c.mips);
        x->SetResource(r);
        x->Release();
    }

    // A depth texture is made typeless with typed depth and shader-resource views.
    f3dTexture* depth = device->CreateTexture2D(87, 16, 16, 1, kf3dTexture_DepthStencil, 0, 1, nullptr);
    f3dView* dv = depth->GetRenderTargetView(0, 0);
    // Realising the view comes first, since the checks below read the resource and the views it
    // leaves behind.
    ASSERT_TRUE(dv->Realise());
    GpuTexture2DDesc d;
    depth->Resource()->texture->GetDesc(&d);
    // Direct3D lets one texture be both a depth target and a shader input only if it is stored
    // typeless. Each view then names its own typed reading of the same 24 + 8 bits.
    EXPECT_EQ(d.format, uint32_t(kGpuFormat_R24G8_TYPELESS));
    EXPECT_EQ(depth->Resource()->view->Format(), uint32_t(kGpuFormat_R24_UNORM_X8_TYPELESS));
    ASSERT_NE(dv->DepthStencilView(), nullptr);
    EXPECT_EQ(dv->DepthStencilView()->Format(), uint32_t(kGpuFormat_D24_UNORM_S8_UINT));

    // Views of one (slice, mip) are shared while referenced.
    f3dView* face = cube->GetRenderTargetView(2, 0);
    f3dView* again = cube->GetRenderTargetView(2, 0);
    EXPECT_EQ(face, again);
    // face and again are the same object, but each call gave out a reference of its own, so it is
    // released twice.
    for (f3dObject* o : {static_cast<f3dObject*>(face), static_cast<f3dObject*>(again), static_cast<f3dObject*>(dv),
                         static_cast<f3dObject*>(depth), static_cast<f3dObject*>(cube), static_cast<f3dObject*>(t)})
        o->Release();
    f3dObject::DrainDeferred();
}

TEST_F(f3dResources, AReleasedRecycledTargetGivesItsTextureToTheNextOfItsDescription)
{
    // Both flags and the same size and format are used for a and b, as a recycled texture only
    // goes to a matching description.
    const uint16_t flags = kf3dTexture_RenderTarget | kf3dTexture_Recycle;
    f3dTexture* a = device->CreateTexture2D(35, 32, 32, 1, flags, 0, 1, nullptr);
    f3dView* v = a->GetRenderTargetView(0, 0);
    ASSERT_TRUE(v->Realise());
    GpuTexture2D* platformTexture = a->Resource()->texture;
    // Gives up the platform texture while the texture object and its view live on; the texture
    // moves to the recycle list.
    a->ReleaseResource();
    EXPECT_EQ(device->RecycledTextureCount(), 1u);

    f3dTexture* b = device->CreateTexture2D(35, 32, 32, 1, flags, 0, 1, nullptr);
    // Cleared after b is created, so the count below covers only what realising its view asks of
    // the platform.
    platform.ClearLog();
    f3dView* w = b->GetRenderTargetView(0, 0);
    ASSERT_TRUE(w->Realise());
    EXPECT_EQ(b->Resource()->texture, platformTexture);
    EXPECT_EQ(platform.CallCount("CreateTexture2D"), 0u);
    // The record leaves the list when it is taken, so a third target could not be given the same
    // texture.
    EXPECT_EQ(device->RecycledTextureCount(), 0u);
    for (f3dObject* o : {static_cast<f3dObject*>(v), static_cast<f3dObject*>(w), static_cast<f3dObject*>(a),
                         static_cast<f3dObject*>(b)})
        o->Release();
    f3dObject::DrainDeferred();
}

// A recycling texture or standalone target that is destroyed keeps its platform texture on the
// recycle list (the trim never frees the record just given back), and the next object of that
// description takes it without a platform creation. Format 35 is stored typeless, 21 is stored
// in its view format.
TEST_F(f3dResources, DestroyedRecyclingTargetsLeaveTheirTexturesForTheNextOfTheirDescription)
{
    struct Case
    {
        const char* name;
        uint8_t format;
        int kind;  // 0 2D texture, 1 cube texture, 2 standalone target
    };
    const uint16_t flags = kf3dTexture_RenderTarget | kf3dTexture_Recycle;
    // Makes the object for a row, has its platform texture created and answers the object with one
    // reference for the caller to release. The platform pointer is handed back separately so that
    // two rounds can be compared.
    auto make = [&](const Case& c, GpuResource** platformTexture) -> f3dObject* {
        // A standalone target is its own view, so it is realised directly and must not be released
        // here as the texture's view is below.
        if (c.kind == 2)
        {
            f3dView* v = device->CreateRenderTarget(c.format, 32, 32, flags);
            // The lambda returns a value, which rules out the ASSERT macros; a failure is noted
            // and the pointer below may then be null.
            EXPECT_TRUE(v->Realise()) << c.name;
            *platformTexture = v->Resource() ? v->Resource()->resource : nullptr;
            return v;
        }
        f3dTexture* t = c.kind == 0 ? device->CreateTexture2D(c.format, 32, 32, 1, flags, 0, 1, nullptr)
                                    : device->CreateTextureCube(c.format, 32, 1, flags);
        f3dView* v = t->GetRenderTargetView(0, 0);
        EXPECT_TRUE(v->Realise()) << c.name;
        // Only the texture is returned, so the view's reference ends here; otherwise it could
        // outlive the caller's release.
        v->Release();
        *platformTexture = t->Resource() ? t->Resource()->Platform() : nullptr;
        return t;
    };
    // Textures and standalone targets are kept on separate lists with separate counts.
    auto recycled = [&](const Case& c) { return c.kind == 2 ? device->RecycledTargetCount() : device->RecycledTextureCount(); };
    for (const Case& c : {Case{"2D typeless", 35, 0}, Case{"2D in its view format", 21, 0}, Case{"cube", 35, 1},
                          Case{"standalone typeless", 35, 2}, Case{"standalone in its view format", 21, 2}})
    {
        GpuResource* first = nullptr;
        // Here the object is really destroyed, unlike the explicit ReleaseResource of the test
        // above. The drain has to run before the count is read, and first is later used for
        // comparison only.
        make(c, &first)->Release();
        f3dObject::DrainDeferred();
        EXPECT_EQ(recycled(c), 1u) << c.name;

        platform.ClearLog();
        GpuResource* second = nullptr;
        f3dObject* again = make(c, &second);
        // The same pointer together with no creation call shows that the texture was reused and
        // not made anew.
        EXPECT_EQ(second, first) << c.name;
        EXPECT_EQ(platform.CallCount("CreateTexture2D"), 0u) << c.name;
        EXPECT_EQ(recycled(c), 0u) << c.name;
        again->Release();
        f3dObject::DrainDeferred();
        // The second object has put its texture back on a list, so the lists are emptied before
        // the next row; the typeless 2D row and the cube row share a count that has to start from
        // 0.
        device->ReleaseResources();
        EXPECT_EQ(device->RecycledTextureCount() + device->RecycledTargetCount(), 0u) << c.name;
    }
}

// Unordered-access views of textures: a texture's covers one mip of all its array slices, a
// view's the one slice it stands for (a cube face, an array slice or a volume's depth slice).
TEST_F(f3dResources, TextureUnorderedAccessViewsCoverTheirSlices)
{
    const uint16_t uav = kf3dTexture_UnorderedAccess;
    // Two mips and four slices let the rows below tell a mip number, a slice count and a first
    // slice apart.
    f3dTexture* array = device->CreateTexture2D(35, 8, 8, 2, uav, 0, 4, nullptr);
    f3dTexture* plain = device->CreateTexture2D(35, 8, 8, 1, uav, 0, 1, nullptr);
    f3dTexture* cube = device->CreateTextureCube(35, 8, 1, uav);
    f3dTexture* volume = device->CreateTexture3D(35, 8, 8, 8, 1, uav | kf3dTexture_RenderTarget);
    // The recording back end describes texture views with the buffer structure: firstElement holds
    // the mip, numElements the slice count and firstSlice the first slice.
    struct Case
    {
        const char* name;
        f3dUnorderedAccessView* view;
        GpuBufferUavDesc want;
    };
    f3dView* face = cube->GetRenderTargetView(2, 0);
    f3dView* slice = array->GetRenderTargetView(3, 1);
    f3dView* depthSlice = volume->GetRenderTargetView(5, 0);
    // The whole array at mip 1 is {1, 4, 0}, while its slice 3 at the same mip is {1, 1, 3}. A
    // cube counts as six slices. A texture with a single slice gets a plain view, whose slice
    // count is 0.
    const Case cases[] = {
        {"array, mip 1", f3dTexture::CreateUnorderedAccessView(device, array, 1, 35), {kGpuFormat_R8G8B8A8_UNORM, 1, 4, 0}},
        {"single texture", f3dTexture::CreateUnorderedAccessView(device, plain, 0, 35), {kGpuFormat_R8G8B8A8_UNORM, 0, 0, 0}},
        {"cube", f3dTexture::CreateUnorderedAccessView(device, cube, 0, 35), {kGpuFormat_R8G8B8A8_UNORM, 0, 6, 0}},
        {"cube face 2", f3dView::CreateUnorderedAccessView(device, face, 35), {kGpuFormat_R8G8B8A8_UNORM, 0, 1, 2}},
        {"array slice 3 at mip 1", f3dView::CreateUnorderedAccessView(device, slice, 35), {kGpuFormat_R8G8B8A8_UNORM, 1, 1, 3}},
        {"volume depth slice 5", f3dView::CreateUnorderedAccessView(device, depthSlice, 35), {kGpuFormat_R8G8B8A8_UNORM, 0, 1, 5}},
    };
    for (const Case& c : cases)
    {
        // Both the view object and its platform view are needed before the description can be
        // read.
        ASSERT_TRUE(c.view && c.view->Platform()) << c.name;
        GpuBufferUavDesc d;
        c.view->Platform()->GetDesc(&d);
        EXPECT_EQ(std::vector<uint32_t>({d.format, d.firstElement, d.numElements, d.firstSlice}),
                  std::vector<uint32_t>({c.want.format, c.want.firstElement, c.want.numElements, c.want.firstSlice}))
            << c.name;
        c.view->Release();
    }
    for (f3dObject* o : {static_cast<f3dObject*>(face), static_cast<f3dObject*>(slice), static_cast<f3dObject*>(depthSlice),
                         static_cast<f3dObject*>(array), static_cast<f3dObject*>(plain), static_cast<f3dObject*>(cube),
                         static_cast<f3dObject*>(volume)})
        o->Release();
    f3dObject::DrainDeferred();
}

// A depth view of a volume texture's depth slice is that slice at mip 0.
TEST_F(f3dResources, DepthViewsOfVolumesAreTheirDepthSlices)
{
    // Four slices deep, so slice 3 is the last valid one.
    f3dTexture* volume = device->CreateTexture3D(87, 8, 8, 4, 1, kf3dTexture_DepthStencil);
    f3dView* view = volume->GetRenderTargetView(3, 0);
    ASSERT_TRUE(view->Realise());
    GpuDepthStencilView* depth = view->DepthStencilView();
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->Format(), uint32_t(kGpuFormat_D24_UNORM_S8_UINT));
    // The depth view refers to the volume's own platform texture and not to a copy of the slice.
    EXPECT_EQ(depth->Resource(), volume->Resource()->Platform());
    view->Release();
    volume->Release();
    f3dObject::DrainDeferred();
}

TEST_F(f3dResources, ReadLocksGoThroughAStagingCopyAndDoNotCopyBack)
{
    uint32_t texels[16];
    for (uint32_t i = 0; i < 16; ++i)
        texels[i] = 0x01020300u + i;
    // A row is 4 texels of 4 bytes, 16 in all, and the whole mip is 4 such rows, 64 bytes.
    f3dTextureInitData init = {texels, 16, 64};
    f3dTexture* t = device->CreateTexture2D(35, 4, 4, 1, 0, 0, 1, &init);
    f3dView* v = t->GetRenderTargetView(0, 0);
    // Cleared after the texture and view exist, so the log holds only what Lock and Unlock do.
    platform.ClearLog();
    f3dLockedRect r = v->Lock(0);
    ASSERT_NE(r.data, nullptr);
    // With 16-byte rows, index 5 is the second texel of the second row, so a read that lost its
    // row layout would show.
    EXPECT_EQ(static_cast<uint32_t*>(r.data)[5], texels[5]);
    v->Unlock();
    // The CreateTexture2D is the staging texture. There is one copy, ahead of the map; a second
    // one after Unmap would mean that a read lock writes back to the texture.
    EXPECT_EQ(platform.Log(),
              (std::vector<std::string>{"CreateTexture2D", "CopySubresourceRegion", "Map", "Unmap"}));
    v->Release();
    t->Release();
    f3dObject::DrainDeferred();
}

TEST_F(f3dResources, PendingDataUploadsThroughWriteLocksAndAFailedLockKeepsIt)
{
    // Two mips of a 4x4 texture: 16 + 4 texels, mip by mip.
    auto* data = static_cast<uint32_t*>(MemAllocAligned(16, 20 * 4));
    // Each texel gets a value of its own: the first mip holds 100 to 115 and the 2x2 mip after it
    // 116 to 119.
    for (uint32_t i = 0; i < 20; ++i)
        data[i] = 100 + i;
    f3dTexture* t = device->CreateTexture2D(35, 4, 4, 2, 0, 0, 1, nullptr);
    t->SetPendingData(data);

    // The second mip's lock fails: only the first is unlocked, the data stays.
    platform.FailCall("Map", kGpuFail, 1, 1);
    platform.ClearLog();
    // The first map succeeds and the second is refused, hence two maps and one unmap. The pending
    // pointer must survive, as the retry below uploads from it.
    EXPECT_FALSE(t->UploadPendingData());
    EXPECT_EQ(platform.CallCount("Map"), 2u);
    EXPECT_EQ(platform.CallCount("Unmap"), 1u);
    EXPECT_EQ(t->PendingData(), data);

    ASSERT_TRUE(t->UploadPendingData());
    f3dView* mip1 = t->GetRenderTargetView(0, 1);
    f3dLockedRect r = mip1->Lock(0);
    ASSERT_NE(r.data, nullptr);
    EXPECT_EQ(static_cast<uint32_t*>(r.data)[0], 116u);
    // The second row is found through rowPitch, which need not be the 8 bytes of a 2x2 mip's row.
    // Its second texel is the last of the twenty, 100 + 19 = 119.
    EXPECT_EQ(static_cast<uint32_t*>(static_cast<void*>(static_cast<uint8_t*>(r.data) + r.rowPitch))[1], 119u);
    mip1->Unlock();
    mip1->Release();
    t->SetPendingData(nullptr);
    t->Release();
    f3dObject::DrainDeferred();
}

TEST_F(f3dResources, ComputeStatesSendOnlyTheChangedRange)
{
    f3dComputeState* state = device->CreateComputeState(device->ImmediateContext());
    ASSERT_NE(state, nullptr);
    f3dBuffer* b = device->CreateBuffer(16, 4, 0, 0, nullptr);
    // A plain pointer to the view inside the buffer's resource, so the buffer is kept until the
    // states that use it are released.
    GpuShaderResourceView* view = b->Resource()->view;
    state->shaderResources.Set(3, view);
    state->shaderResources.Set(9, view);
    state->shaderResources.Set(9, view);  // the same object again: nothing
    platform.ClearLog();
    state->Flush();
    // Slots 3 and 9 changed, and one call covers the range between them: start 3, count 9 - 3 + 1
    // = 7, including the untouched slots 4 to 8.
    EXPECT_EQ(platform.Details(), std::vector<std::string>{"CSSetShaderResources 3 7"});
    platform.ClearLog();
    // The first flush cleared the changed range, so a second one has nothing to send.
    state->Flush();
    EXPECT_TRUE(platform.Log().empty());

    // A dispatch the platform refuses is reported to the caller and recorded as the device's failure.
    const uint32_t failures = device->RecordedFailures();
    EXPECT_TRUE(state->Dispatch(1, 1, 1));
    platform.FailCall("Dispatch", kGpuOutOfMemory);
    // A refused dispatch has to show in three places: the false answer, a failure count one
    // higher, and the newest entry of the error list with the platform's result.
    EXPECT_FALSE(state->Dispatch(1, 1, 1));
    EXPECT_EQ(device->RecordedFailures(), failures + 1);
    // Guards the index below, which would wrap around on an empty list.
    ASSERT_GT(device->ErrorCount(), 0u);
    EXPECT_EQ(device->ErrorListEntry(device->ErrorCount() - 1).result, kGpuOutOfMemory);

    // End makes the context re-send everything at its next draw.
    state->End();
    // All bits set means that no state is taken as still bound, since compute work may have
    // changed the context's bindings.
    EXPECT_EQ(device->ImmediateContext()->StateDirty(), ~0u);
    state->Release();

    // A state of its own records a command list on a spare deferred context; the last End wins.
    f3dComputeState* own = device->CreateComputeState(nullptr);
    own->Dispatch(1, 1, 1);
    own->End();
    // Recording again after End starts a new list that replaces the first.
    own->Dispatch(2, 2, 2);
    own->End();
    EXPECT_TRUE(own->HasCommandList());
    // Cleared after both recordings, so the count below comes from Execute alone: one dispatch and
    // not two.
    platform.ClearLog();
    own->Execute();
    EXPECT_EQ(platform.CallCount("Dispatch"), 1u);
    own->Release();
    // The deferred context is not destroyed with its state but kept on the device as a spare.
    EXPECT_EQ(device->SpareContextCount(), 1u);
    b->Release();
    f3dObject::DrainDeferred();
}
