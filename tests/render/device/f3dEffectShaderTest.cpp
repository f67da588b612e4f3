// Shader chunks written by the effect writer from SPIR-V compiled from the tests' GLSL: the
// signature read from the SPIR-V drives the device's input layouts.
#include "render/device/f3dCachedState.h"
#include "render/device/f3dInputLayout.h"
#include "render/device/f3dShader.h"
#include "tools/effect_writer/ShaderChunkWriter.h"
#include "tests/support/TestPaths.h"

#include "DeviceTestSupport.h"

#include <thread>
#include "support/VulkanDriverSanitizers.h"

#include "VulkanDeviceFixture.h"
#if KESTRO_HAVE_VULKAN
using f3dEffectShaderVulkan = VulkanDeviceFixture;
#endif

using f3dEffectShader = RecordingDeviceFixture;

// Needs no device: the reader works on plain words and must refuse damaged ones without reading
// past their end.
TEST(EffectWriter, RefusesWordsThatAreNotAModule)
{
    std::vector<EffectWriter::SignatureEntry> entries;
    std::string error;
    // Five words have the length of a SPIR-V header, but the first is not the SPIR-V magic number.
    EXPECT_FALSE(EffectWriter::ReadInputSignature({1, 2, 3, 4, 5}, entries, &error));
    // A module whose instruction claims more words than there are.
    EXPECT_FALSE(EffectWriter::ReadInputSignature({0x07230203u, 0x10000, 0, 10, 0, (9u << 16) | 5u}, entries, &error));
    // The second module has a good header. Its one instruction claims 9 words in its upper half,
    // while a single word is left after the header.
    EXPECT_EQ(error, "damaged instruction stream");
    EXPECT_EQ(EffectWriter::SemanticKind("TEXCOORD"), 6);
    // Names are matched with their case, so the lower-case form gets 0 and not 6.
    EXPECT_EQ(EffectWriter::SemanticKind("texcoord"), 0);
}

#ifdef KESTRO_TEST_QUAD_VS
namespace
{
// Loads the compiled quad vertex shader and fills in the signature that its SPIR-V declares.
// GoogleTest's ASSERT macros need a function returning void, so this one uses EXPECT and hands
// back the chunk even after a failure.
EffectWriter::ShaderChunk QuadVertexShader()
{
    EffectWriter::ShaderChunk c;
    c.key[0] = 0x51554144;
    EXPECT_TRUE(EffectWriter::LoadSpirv(KESTRO_TEST_QUAD_VS, c.spirv));
    std::string error;
    EXPECT_TRUE(EffectWriter::ReadInputSignature(c.spirv, c.signature, &error)) << error;
    return c;
}
} // namespace

TEST_F(f3dEffectShader, TheSpirvSignatureDrivesTheInputLayout)
{
    EffectWriter::ShaderChunk c = QuadVertexShader();
    // Stops the test here if the count is wrong, because the lines below index all three entries.
    ASSERT_EQ(c.signature.size(), 3u);
    EXPECT_EQ(c.signature[0].name, "POSITION0");
    // The kind that SemanticKind gives for TEXCOORD.
    EXPECT_EQ(c.signature[1].semanticKind, 6);
    EXPECT_EQ(c.signature[2].semanticKind, 3);
    EXPECT_EQ(c.signature[2].componentType, 1);  // uvec4
    // Floats are 3 and unsigned integers 1, so the reader must tell the input types apart and not
    // just count components.
    EXPECT_EQ(c.signature[0].componentType, 3);

    std::vector<uint8_t> chunk = EffectWriter::WriteShaderChunk(c);
    f3dShader* vs = device->GetShader(chunk.data(), chunk.size());
    ASSERT_NE(vs, nullptr);
    // The chunk holds 32-bit words and the shader counts bytes, hence the factor of 4.
    ASSERT_EQ(vs->ByteCodeSize(), c.spirv.size() * 4);
    EXPECT_EQ(std::memcmp(vs->ByteCode(), c.spirv.data(), vs->ByteCodeSize()), 0);

    f3dVertexElementDesc elements[3] = {{6, "POSITION", 0}, {11, "TEXCOORD", 0}, {57, "BLENDINDICES", 0}};
    f3dInputLayout* decl = device->GetInputLayout(elements, 3, 1);
    // The list of streams ends with a null pointer, so the array is one longer than the number of
    // declarations.
    f3dInputLayout* streams[2] = {decl, nullptr};
    // The layout is found through the shader and is not released by the caller; it is used here
    // while the shader is still held.
    const f3dShaderInputLayout* layout = vs->GetInputLayout(streams);
    ASSERT_NE(layout, nullptr);
    const GpuInputLayout* p = layout->platform;
    ASSERT_EQ(p->ElementCount(), 3u);
    EXPECT_EQ(p->Element(1).format, kGpuFormat_R32G32_FLOAT);
    EXPECT_EQ(p->Element(2).format, kGpuFormat_R8G8B8A8_UINT);
    // The declaration gives no offsets, so the elements are packed in order: three floats take 12
    // bytes, two more take 8, and the third element starts at 12 + 8 = 20.
    EXPECT_EQ(p->Element(2).alignedByteOffset, 20u);
    decl->Release();
    vs->Release();
}

#if KESTRO_HAVE_VULKAN
// The same chunk's byte code makes a shader module on the driver, with the validation layers on.
TEST_F(f3dEffectShaderVulkan, TheDriverTakesTheChunksSpirv)
{
    std::vector<uint8_t> chunk = EffectWriter::WriteShaderChunk(QuadVertexShader());
    f3dShader* vs = device->GetShader(chunk.data(), chunk.size());
    ASSERT_NE(vs, nullptr);
    GpuShader* platformShader = nullptr;
    ASSERT_EQ(device->PlatformDevice()->CreateVertexShader(vs->ByteCode(), vs->ByteCodeSize(), &platformShader), kGpuOk);
    // The shader takes over the platform object, so the test doesn't release it separately.
    EXPECT_TRUE(vs->SetPlatformShader(platformShader));
    vs->Release();
}
#endif
#endif

#if defined(KESTRO_TEST_FILL_CS) && KESTRO_HAVE_VULKAN
// A compute dispatch through the platform interface on the driver: the SPIR-V of the tests' GLSL
// writes a buffer that is read back.
TEST_F(f3dEffectShaderVulkan, AComputeDispatchWritesItsBuffer)
{
    // The checks below say something about the driver only when the Vulkan back end is the one
    // running.
    ASSERT_STREQ(platform->Name(), "vulkan");
    GpuDevice* gpu = device->PlatformDevice();
    GpuContext* context = device->PlatformContext();

    std::vector<uint32_t> spirv;
    ASSERT_TRUE(EffectWriter::LoadSpirv(KESTRO_TEST_FILL_CS, spirv));
    GpuShader* cs = nullptr;
    ASSERT_EQ(gpu->CreateComputeShader(spirv.data(), spirv.size() * 4, &cs), kGpuOk);
    constexpr uint32_t kCount = 256;
    // 256 elements of 4 bytes make 1024 bytes. The buffer can be written by the compute shader but
    // is not the one that is mapped.
    GpuBufferDesc bd = {kCount * 4, kGpuUsage_DEFAULT, kGpuBind_UnorderedAccess, 0, 0, 4};
    GpuBuffer *target = nullptr, *readback = nullptr;
    ASSERT_EQ(gpu->CreateBuffer(&bd, nullptr, &target), kGpuOk);
    // The same description serves for the copy that the CPU reads. A staging buffer can't be bound
    // to the pipeline, so its bind flags are cleared.
    bd.usage = kGpuUsage_STAGING;
    bd.bindFlags = 0;
    ASSERT_EQ(gpu->CreateBuffer(&bd, nullptr, &readback), kGpuOk);
    GpuBufferUavDesc ud = {kGpuFormat_UNKNOWN, 0, kCount};
    GpuUnorderedAccessView* uav = nullptr;
    ASSERT_EQ(gpu->CreateUnorderedAccessView(target, &ud, &uav), kGpuOk);

    context->CSSetShader(cs);
    context->CSSetUnorderedAccessViews(0, 1, &uav);
    // Counts on groups of 64 elements: 256 / 64 = 4 groups cover the buffer exactly. A change to
    // the shader's group size has to be made here too.
    context->Dispatch(kCount / 64, 1, 1);
    // The copy has to follow the dispatch and come before the map, as the mapped buffer gets its
    // contents from here.
    context->CopyResource(readback, target);
    GpuMappedSubresource m;
    ASSERT_EQ(context->Map(readback, 0, kGpuMap_READ, 0, &m), kGpuOk);
    // Element i must hold 2i + 1, from 1 up to 511. None of these is 0, so memory that was merely
    // cleared can't pass.
    for (uint32_t i = 0; i < kCount; ++i)
        ASSERT_EQ(static_cast<uint32_t*>(m.data)[i], 2 * i + 1) << i;
    context->Unmap(readback, 0);
    // The shader and the view are unbound before they are released, since the context holds what
    // is bound.
    context->CSSetShader(nullptr);
    GpuUnorderedAccessView* none = nullptr;
    context->CSSetUnorderedAccessViews(0, 1, &none);
    // The view goes before the buffer it was made on.
    for (GpuObject* o : std::initializer_list<GpuObject*>{uav, readback, target, cs})
        o->Release();
}
#endif

#if defined(KESTRO_TEST_QUAD_VS) && defined(KESTRO_TEST_QUAD_PS) && KESTRO_HAVE_VULKAN
// A textured quad through the platform interface on the driver: a typeless texture read through a
// typed view, the input layout built by the device layer from the SPIR-V's signature (the unfed
// BLENDINDICES0 reads the dummy slot), the device's default states and a point sampler.
TEST_F(f3dEffectShaderVulkan, ATexturedQuadReadsBackItsTexels)
{
    ASSERT_STREQ(platform->Name(), "vulkan");
    GpuDevice* gpu = device->PlatformDevice();
    GpuContext* context = device->PlatformContext();

    std::vector<uint8_t> vsChunk = EffectWriter::WriteShaderChunk(QuadVertexShader());
    f3dShader* vs = device->GetShader(vsChunk.data(), vsChunk.size());
    ASSERT_NE(vs, nullptr);
    GpuShader* vsPlatform = nullptr;
    ASSERT_EQ(gpu->CreateVertexShader(vs->ByteCode(), vs->ByteCodeSize(), &vsPlatform), kGpuOk);
    // From here the vertex shader's platform object belongs to vs. The pixel shader has no such
    // owner, so psPlatform is released by hand at the end.
    vs->SetPlatformShader(vsPlatform);
    std::vector<uint32_t> ps;
    ASSERT_TRUE(EffectWriter::LoadSpirv(KESTRO_TEST_QUAD_PS, ps));
    GpuShader* psPlatform = nullptr;
    ASSERT_EQ(gpu->CreatePixelShader(ps.data(), ps.size() * 4, &psPlatform), kGpuOk);

    // Two of the shader's three inputs are declared; the third is left out so that the layout has
    // to fall back on the dummy stream.
    f3dVertexElementDesc elements[2] = {{6, "POSITION", 0}, {11, "TEXCOORD", 0}};
    f3dInputLayout* decl = device->GetInputLayout(elements, 2, 1);
    f3dInputLayout* streams[2] = {decl, nullptr};
    const f3dShaderInputLayout* layout = vs->GetInputLayout(streams);
    ASSERT_NE(layout, nullptr);
    // Slot 0 is the quad's own stream and slot 1 the dummy, so the draw below must bind two
    // buffers in that order.
    ASSERT_EQ(layout->slotCount, 2u);
    ASSERT_EQ(layout->slotStream[1], f3dShader::kDummyStream);

    // A strip covering the target; texture coordinates with (0, 0) at the top left.
    const float quad[4][5] = {{-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {-1, -1, 0, 0, 1}, {1, -1, 0, 1, 1}};
    // An immutable buffer can't be written later, so its data has to be given at creation.
    GpuBufferDesc vbDesc = {sizeof quad, kGpuUsage_IMMUTABLE, kGpuBind_VertexBuffer, 0, 0, 0};
    GpuSubresourceData vbData = {quad, 0, 0};
    GpuBuffer* vb = nullptr;
    ASSERT_EQ(gpu->CreateBuffer(&vbDesc, &vbData, &vb), kGpuOk);
    // Four zero bytes are enough for the unfed input: the slot is bound with a stride of 0, so all
    // vertices read the same bytes.
    const uint32_t zero = 0;
    GpuBufferDesc dummyDesc = {4, kGpuUsage_IMMUTABLE, kGpuBind_VertexBuffer, 0, 0, 0};
    GpuSubresourceData dummyData = {&zero, 0, 0};
    GpuBuffer* dummy = nullptr;
    ASSERT_EQ(gpu->CreateBuffer(&dummyDesc, &dummyData, &dummy), kGpuOk);

    // A 2x2 texture stored typeless and read as unorm: red, green / blue, white.
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    GpuTexture2DDesc td = {2, 2, 1, 1, kGpuFormat_R8G8B8A8_TYPELESS, 1, 0, kGpuUsage_DEFAULT, kGpuBind_ShaderResource, 0, 0};
    // The row pitch is 8 bytes: two texels of four bytes each.
    GpuSubresourceData tdData = {texels, 8, 0};
    GpuTexture2D* texture = nullptr;
    ASSERT_EQ(gpu->CreateTexture2D(&td, &tdData, &texture), kGpuOk);
    // Typeless storage needs a view that names a format. The same description is used to read the
    // texture and to write the target, so values pass through without a conversion between
    // formats.
    GpuTextureViewDesc unorm = {kGpuFormat_R8G8B8A8_UNORM};
    GpuShaderResourceView* srv = nullptr;
    ASSERT_EQ(gpu->CreateShaderResourceView(texture, &unorm, &srv), kGpuOk);
    // The target is twice the texture's size each way, so each texel should fill a block of 2 by 2
    // pixels.
    GpuTexture2DDesc rd = {4, 4, 1, 1, kGpuFormat_R8G8B8A8_TYPELESS, 1, 0, kGpuUsage_DEFAULT, kGpuBind_RenderTarget, 0, 0};
    GpuTexture2D* target = nullptr;
    ASSERT_EQ(gpu->CreateTexture2D(&rd, nullptr, &target), kGpuOk);
    GpuRenderTargetView* rtv = nullptr;
    ASSERT_EQ(gpu->CreateRenderTargetView(target, &unorm, &rtv), kGpuOk);
    // Reuses the target's description for a staging texture of the same size and format, as a
    // whole-resource copy needs.
    rd.usage = kGpuUsage_STAGING;
    rd.bindFlags = 0;
    GpuTexture2D* readback = nullptr;
    ASSERT_EQ(gpu->CreateTexture2D(&rd, nullptr, &readback), kGpuOk);
    f3dSamplerDesc pointDesc = kf3dDefaultSamplerDesc;
    // Point sampling gives each pixel one whole texel. Blending between neighbours would change
    // the colours that are compared below.
    pointDesc.filter = 0;
    pointDesc.addressU = pointDesc.addressV = 2;
    f3dSamplerState* point = device->GetSamplerState(pointDesc);

    const float black[4] = {0, 0, 0, 1};
    // No texel is black, so a pixel that the strip missed shows up in the comparison.
    context->ClearRenderTarget(target, black);
    GpuBuffer* buffers[2] = {vb, dummy};
    // A vertex is five floats, 20 bytes. The stride of 0 keeps the dummy slot on its first four
    // bytes.
    const uint32_t strides[2] = {20, 0}, offsets[2] = {0, 0};
    context->IASetInputLayout(layout->platform);
    context->IASetVertexBuffers(0, 2, buffers, strides, offsets);
    context->IASetPrimitiveTopology(kGpuTopology_TRIANGLESTRIP);
    context->VSSetShader(vs->PlatformShader());
    context->PSSetShader(psPlatform);
    context->PSSetShaderResources(0, 1, &srv);
    GpuSamplerState* samplers[1] = {point->Platform()};
    context->PSSetSamplers(0, 1, samplers);
    context->OMSetRenderTargets(1, &rtv);
    GpuViewport vp = {0, 0, 4, 4, 0, 1};
    context->RSSetViewports(1, &vp);
    context->RSSetState(device->DefaultRasterizerState()->Platform(false));
    context->OMSetBlendState(device->DefaultBlendState()->Platform());
    context->Draw(4, 0);
    context->CopyResource(readback, target);
    GpuMappedSubresource m;
    ASSERT_EQ(context->Map(readback, 0, kGpuMap_READ, 0, &m), kGpuOk);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
        {
            // Maps a pixel back to its texel by halving both coordinates: pixel (3, 0) gives texel
            // 1, at byte 4, which is green.
            const uint8_t* want = texels + ((y / 2) * 2 + x / 2) * 4;
            // Rows are stepped by the mapped pitch because the driver may pad them beyond 4 * 4
            // bytes.
            const uint8_t* got = static_cast<uint8_t*>(m.data) + y * m.rowPitch + x * 4;
            // A difference of one step in a channel is allowed for rounding.
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(got[c], want[c], 1) << x << "," << y << " channel " << c;
        }
    context->Unmap(readback, 0);

    // Unbind before releasing: the context holds what is bound.
    context->IASetInputLayout(nullptr);
    GpuBuffer* noBuffers[2] = {nullptr, nullptr};
    context->IASetVertexBuffers(0, 2, noBuffers, strides, offsets);
    context->VSSetShader(nullptr);
    context->PSSetShader(nullptr);
    GpuShaderResourceView* noView = nullptr;
    context->PSSetShaderResources(0, 1, &noView);
    GpuSamplerState* noSampler = nullptr;
    context->PSSetSamplers(0, 1, &noSampler);
    context->OMSetRenderTargets(0, nullptr);
    context->RSSetState(nullptr);
    context->OMSetBlendState(nullptr);
    // Views come before the textures they look at. The vertex shader's platform object is missing
    // here because vs owns it.
    for (GpuObject* o : std::initializer_list<GpuObject*>{readback, rtv, target, srv, texture, dummy, vb, psPlatform})
        o->Release();
    point->Release();
    decl->Release();
    vs->Release();
}
#endif

#if defined(KESTRO_TEST_CBQUAD_VS) && defined(KESTRO_TEST_CBQUAD_PS) && KESTRO_HAVE_VULKAN
#include "support/VulkanQuadRig.h"

// Discard maps hand each draw its own copy of the constants: quads drawn through the ring match
// quads whose constants were updated in the command stream, and each quad shows its own colour.
TEST_F(f3dEffectShaderVulkan, DiscardMapsGiveEachDrawItsOwnConstants)
{
    std::vector<uint32_t> vsCode, psCode;
    ASSERT_TRUE(EffectWriter::LoadSpirv(KESTRO_TEST_CBQUAD_VS, vsCode));
    ASSERT_TRUE(EffectWriter::LoadSpirv(KESTRO_TEST_CBQUAD_PS, psCode));
    {
        // The constructor can't return a failure, so the rig reports it through ok, which must be
        // checked before anything is drawn.
        VulkanQuadRig rig(device->PlatformDevice(), device->PlatformContext(), vsCode, psCode);
        ASSERT_TRUE(rig.ok);
        // More quads than the ring's copies, so that it wraps (and submits) at least once.
        const uint32_t count = 1200;
        // True sends the constants through discard maps and false through updates in the command
        // stream; everything else is equal between the two runs.
        std::vector<uint8_t> ring = rig.Run(count, true);
        std::vector<uint8_t> stream = rig.Run(count, false);
        // Two empty results would also compare equal, so the size of the image is checked first.
        ASSERT_EQ(ring.size(), size_t(64 * 64 * 4));
        EXPECT_EQ(ring, stream);
        // Quads cycle through 256 cells of 4x4 pixels from the bottom left; cell 1 (the second
        // from the left on the bottom row) was drawn last by quad 1 + 256k below the count.
        float c[8];
        // Finds the last quad that landed in cell 1. For 1200 quads, (1200 - 2) / 256 is 4, so it
        // is quad 1 + 1024 = 1025; the next would be 1281, past the end.
        VulkanQuadRig::Constants(1 + 256 * ((count - 2) / 256), c);
        // Rows run from the top, so 64 - 2 is the second row from the bottom. Column 4 + 1 is one
        // pixel inside cell 1, which spans columns 4 to 7, so the sample stays off the cell's
        // edge.
        const uint8_t* pixel = ring.data() + ((64 - 2) * 64 + 4 + 1) * 4;
        // Floats 4 to 6 of the constants are the red, green and blue of the quad, scaled here from
        // 0..1 to bytes.
        EXPECT_NEAR(pixel[0], c[4] * 255.0f, 1.0f);
        EXPECT_NEAR(pixel[1], c[5] * 255.0f, 1.0f);
        EXPECT_NEAR(pixel[2], c[6] * 255.0f, 1.0f);
    }
}
#endif

#if defined(KESTRO_TEST_CBQUAD_VS) && defined(KESTRO_TEST_CBQUAD_PS) && KESTRO_HAVE_VULKAN
// A deferred context records on another thread; the immediate context replays the list and the
// pixels equal those of drawing on the immediate context directly.
TEST_F(f3dEffectShaderVulkan, ADeferredCommandListReplaysToTheSamePixels)
{
    std::vector<uint32_t> vsCode, psCode;
    ASSERT_TRUE(EffectWriter::LoadSpirv(KESTRO_TEST_CBQUAD_VS, vsCode));
    ASSERT_TRUE(EffectWriter::LoadSpirv(KESTRO_TEST_CBQUAD_PS, psCode));
    {
        VulkanQuadRig rig(device->PlatformDevice(), device->PlatformContext(), vsCode, psCode);
        ASSERT_TRUE(rig.ok);
        // 300 quads are more than the 256 cells, so the last 44 draw over earlier ones and the
        // replay has to keep the order of the draws as well.
        std::vector<uint8_t> direct = rig.Run(300, true);
        GpuContext* deferred = nullptr;
        ASSERT_EQ(device->PlatformDevice()->CreateDeferredContext(&deferred), kGpuOk);
        GpuCommandList* commands = nullptr;
        // The list is recorded and finished on the same thread. The join comes at once, so nothing
        // is read or replayed until the recording is complete.
        std::thread([&] {
            rig.Draw(*deferred, 300, true);
            deferred->FinishCommandList(&commands);
        }).join();
        ASSERT_NE(commands, nullptr);
        const float white[4] = {1, 1, 1, 1};
        // The target still shows the direct run. Without this clear, a replay that drew nothing
        // would pass.
        rig.context->ClearRenderTarget(rig.target, white);
        // The recorded draws run here, on the immediate context; recording them has not changed
        // the target.
        rig.context->ExecuteCommandList(commands);
        EXPECT_EQ(rig.ReadBack(), direct);
        commands->Release();
        deferred->Release();
    }
}
#endif

#if defined(KESTRO_TEST_CBQUAD_VS) && defined(KESTRO_TEST_CBQUAD_PS) && KESTRO_HAVE_VULKAN
// Draws test the bound depth target: quads at depth 0 fail "less" against a target cleared to 0
// and pass against one cleared to 1.
TEST_F(f3dEffectShaderVulkan, DrawsTestTheirDepthTarget)
{
    std::vector<uint32_t> vsCode, psCode;
    ASSERT_TRUE(EffectWriter::LoadSpirv(KESTRO_TEST_CBQUAD_VS, vsCode));
    ASSERT_TRUE(EffectWriter::LoadSpirv(KESTRO_TEST_CBQUAD_PS, psCode));
    GpuDevice* gpu = device->PlatformDevice();
    GpuContext* context = device->PlatformContext();
    VulkanQuadRig rig(gpu, context, vsCode, psCode);
    ASSERT_TRUE(rig.ok);
    // The depth target has the same size as the rig's colour target. It is stored typeless, so the
    // view made below has to name the depth format.
    GpuTexture2DDesc dd = {VulkanQuadRig::kSize, VulkanQuadRig::kSize, 1, 1, kGpuFormat_R24G8_TYPELESS, 1, 0,
                           kGpuUsage_DEFAULT, kGpuBind_DepthStencil, 0, 0};
    GpuTexture2D* depthTexture = nullptr;
    ASSERT_EQ(gpu->CreateTexture2D(&dd, nullptr, &depthTexture), kGpuOk);
    GpuTextureViewDesc dsvDesc = {kGpuFormat_D24_UNORM_S8_UINT};
    GpuDepthStencilView* dsv = nullptr;
    ASSERT_EQ(gpu->CreateDepthStencilView(depthTexture, &dsvDesc, &dsv), kGpuOk);
    // The comparison is strictly less, so a quad at depth 0 is rejected where the target already
    // holds 0, and accepted where it holds 1.
    const GpuDepthStencilDesc less = {1, 1, kGpuComparison_LESS, 0, 0xFF, 0xFF, {1, 1, 1, 8}, {1, 1, 1, 8}};
    GpuDepthStencilState* state = nullptr;
    ASSERT_EQ(gpu->CreateDepthStencilState(&less, &state), kGpuOk);
    context->OMSetDepthStencilState(state);
    // The rig gets just the view to draw with; the depth state is set on the context above.
    rig.depth = dsv;
    // Clears the depth to the given value, draws 64 quads and returns how many pixels have any
    // colour. Alpha is left out, so an opaque black background counts as unlit.
    auto drawn = [&](float clearDepth) {
        // The clear comes before each run, because depths left by an earlier run would decide the
        // test instead of the given value.
        context->ClearDepthStencilView(dsv, kGpuClear_Depth, clearDepth, 0);
        const std::vector<uint8_t> pixels = rig.Run(64, true);
        uint32_t lit = 0;
        for (size_t i = 0; i < pixels.size(); i += 4)
            lit += (pixels[i] | pixels[i + 1] | pixels[i + 2]) != 0 ? 1u : 0u;
        return lit;
    };
    // A count of 0 also shows that the background itself doesn't count as lit, which gives the
    // next check its meaning.
    EXPECT_EQ(drawn(0.0f), 0u);
    EXPECT_GT(drawn(1.0f), 0u);
    // The view and the state are unbound first, so the releases below drop objects that the
    // context no longer holds.
    context->OMSetRenderTargets(0, nullptr);
    context->OMSetDepthStencilState(nullptr);
    for (GpuObject* o : std::initializer_list<GpuObject*>{state, dsv, depthTexture})
        o->Release();
}
#endif
