// Shader chunks written by the effect writer from SPIR-V compiled from the tests' GLSL: the
// signature read from the SPIR-V drives the device's input layouts.
#include "render/device/f3dInputLayout.h"
#include "render/device/f3dShader.h"
#include "tools/effect_writer/ShaderChunkWriter.h"

#include "DeviceTestSupport.h"
#include "support/VulkanDriverLeaks.h"

#if KESTRO_HAVE_VULKAN
#include "kestro/src/platform/gpu/GpuVulkan.h"
#endif

using f3dEffectShader = RecordingDeviceFixture;

TEST(EffectWriter, RefusesWordsThatAreNotAModule)
{
    std::vector<EffectWriter::SignatureEntry> entries;
    std::string error;
    EXPECT_FALSE(EffectWriter::ReadInputSignature({1, 2, 3, 4, 5}, entries, &error));
    // A module whose instruction claims more words than there are.
    EXPECT_FALSE(EffectWriter::ReadInputSignature({0x07230203u, 0x10000, 0, 10, 0, (9u << 16) | 5u}, entries, &error));
    EXPECT_EQ(error, "damaged instruction stream");
    EXPECT_EQ(EffectWriter::SemanticKind("TEXCOORD"), 6);
    EXPECT_EQ(EffectWriter::SemanticKind("texcoord"), 0);
}

#ifdef KESTRO_TEST_QUAD_VS
namespace
{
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
    ASSERT_EQ(c.signature.size(), 3u);
    EXPECT_EQ(c.signature[0].name, "POSITION0");
    EXPECT_EQ(c.signature[1].semanticKind, 6);
    EXPECT_EQ(c.signature[2].semanticKind, 3);
    EXPECT_EQ(c.signature[2].componentType, 1);  // uvec4
    EXPECT_EQ(c.signature[0].componentType, 3);

    std::vector<uint8_t> chunk = EffectWriter::WriteShaderChunk(c);
    f3dShader* vs = device->GetShader(chunk.data(), chunk.size());
    ASSERT_NE(vs, nullptr);
    ASSERT_EQ(vs->ByteCodeSize(), c.spirv.size() * 4);
    EXPECT_EQ(std::memcmp(vs->ByteCode(), c.spirv.data(), vs->ByteCodeSize()), 0);

    f3dVertexElementDesc elements[3] = {{6, "POSITION", 0}, {11, "TEXCOORD", 0}, {57, "BLENDINDICES", 0}};
    f3dInputLayout* decl = device->GetInputLayout(elements, 3, 1);
    f3dInputLayout* streams[2] = {decl, nullptr};
    const f3dShaderInputLayout* layout = vs->GetInputLayout(streams);
    ASSERT_NE(layout, nullptr);
    const GpuInputLayout* p = layout->platform;
    ASSERT_EQ(p->ElementCount(), 3u);
    EXPECT_EQ(p->Element(1).format, kGpuFormat_R32G32_FLOAT);
    EXPECT_EQ(p->Element(2).format, kGpuFormat_R8G8B8A8_UINT);
    EXPECT_EQ(p->Element(2).alignedByteOffset, 20u);
    decl->Release();
    vs->Release();
}

#if KESTRO_HAVE_VULKAN
// The same chunk's byte code makes a shader module on the driver, with the validation layers on.
TEST(f3dEffectShaderVulkan, TheDriverTakesTheChunksSpirv)
{
    setenv("KESTRO_VULKAN_VALIDATION", "1", 0);
    const char* error = nullptr;
    GpuPlatform* platform = GpuVulkan::Open(&error);
    if (!platform)
        GTEST_SKIP() << (error ? error : "no Vulkan driver");
    auto* list = new f3dAdapterList(platform);
    f3dDevice* device = f3dDevice::Create(list, 0);
    ASSERT_NE(device, nullptr);
    std::vector<uint8_t> chunk = EffectWriter::WriteShaderChunk(QuadVertexShader());
    f3dShader* vs = device->GetShader(chunk.data(), chunk.size());
    ASSERT_NE(vs, nullptr);
    GpuShader* platformShader = nullptr;
    ASSERT_EQ(device->PlatformDevice()->CreateVertexShader(vs->ByteCode(), vs->ByteCodeSize(), &platformShader), kGpuOk);
    EXPECT_TRUE(vs->SetPlatformShader(platformShader));
    vs->Release();
    device->Release();
    list->Release();
    f3dObject::SetOwnerThread(-1);
    EXPECT_EQ(GpuVulkan::ValidationErrors(), 0u);
}
#endif
#endif

#if defined(KESTRO_TEST_FILL_CS) && KESTRO_HAVE_VULKAN
// A compute dispatch through the platform interface on the driver: the SPIR-V of the tests' GLSL
// writes a buffer that is read back.
TEST(f3dEffectShaderVulkan, AComputeDispatchWritesItsBuffer)
{
    setenv("KESTRO_VULKAN_VALIDATION", "1", 0);
    const char* error = nullptr;
    GpuPlatform* platform = GpuVulkan::Open(&error);
    if (!platform)
        GTEST_SKIP() << (error ? error : "no Vulkan driver");
    ASSERT_STREQ(platform->Name(), "vulkan");
    auto* list = new f3dAdapterList(platform);
    f3dDevice* device = f3dDevice::Create(list, 0);
    ASSERT_NE(device, nullptr);
    GpuDevice* gpu = device->PlatformDevice();
    GpuContext* context = device->PlatformContext();

    std::vector<uint32_t> spirv;
    ASSERT_TRUE(EffectWriter::LoadSpirv(KESTRO_TEST_FILL_CS, spirv));
    GpuShader* cs = nullptr;
    ASSERT_EQ(gpu->CreateComputeShader(spirv.data(), spirv.size() * 4, &cs), kGpuOk);
    constexpr uint32_t kCount = 256;
    GpuBufferDesc bd = {kCount * 4, kGpuUsage_DEFAULT, kGpuBind_UnorderedAccess, 0, 0, 4};
    GpuBuffer *target = nullptr, *readback = nullptr;
    ASSERT_EQ(gpu->CreateBuffer(&bd, nullptr, &target), kGpuOk);
    bd.usage = kGpuUsage_STAGING;
    bd.bindFlags = 0;
    ASSERT_EQ(gpu->CreateBuffer(&bd, nullptr, &readback), kGpuOk);
    GpuBufferUavDesc ud = {kGpuFormat_UNKNOWN, 0, kCount};
    GpuUnorderedAccessView* uav = nullptr;
    ASSERT_EQ(gpu->CreateUnorderedAccessView(target, &ud, &uav), kGpuOk);

    context->CSSetShader(cs);
    context->CSSetUnorderedAccessViews(0, 1, &uav);
    context->Dispatch(kCount / 64, 1, 1);
    context->CopyResource(readback, target);
    GpuMappedSubresource m;
    ASSERT_EQ(context->Map(readback, 0, kGpuMap_READ, 0, &m), kGpuOk);
    for (uint32_t i = 0; i < kCount; ++i)
        ASSERT_EQ(static_cast<uint32_t*>(m.data)[i], 2 * i + 1) << i;
    context->Unmap(readback, 0);
    context->CSSetShader(nullptr);
    GpuUnorderedAccessView* none = nullptr;
    context->CSSetUnorderedAccessViews(0, 1, &none);
    for (GpuObject* o : std::initializer_list<GpuObject*>{uav, readback, target, cs})
        o->Release();
    device->Release();
    list->Release();
    f3dObject::SetOwnerThread(-1);
    EXPECT_EQ(GpuVulkan::ValidationErrors(), 0u);
}
#endif
