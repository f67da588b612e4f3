// On the Vulkan driver: the library's parameter record buffer is what shaders read as
// "gfrAtlasModelMaterialParameterData": a compute shader reads record k back word for word.
#include "MaterialTestSupport.h"

#include "render/device/f3dBuffer.h"
#include "render/device/f3dContext.h"
#include "tools/effect_writer/ShaderChunkWriter.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#if KESTRO_HAVE_VULKAN && defined(KESTRO_TEST_RECORDS_CS)
#include "kestro/src/platform/gpu/GpuVulkan.h"

// The test body gets its device from this fixture and creates everything else itself, the global
// symbol table included.
class MaterialRecordsVulkan : public VulkanDeviceFixture
{
};

TEST_F(MaterialRecordsVulkan, AShaderReadsRecordKOfTheParameterRecordBuffer)
{
#if defined(KESTRO_ASAN) || defined(KESTRO_TSAN)
    // GTEST_SKIP returns from the test body, so in those builds the symbol table is neither
    // created nor released.
    GTEST_SKIP() << "lavapipe cases run in the default build";
#endif
    // The inner block below makes the provider, library and pipeline go out of scope before
    // ReleaseGlobal takes the symbol table away.
    SymbolTable::CreateGlobal();
    {
        fRenderPipeline pipeline(SceneTestSettings(device, nullptr));
        fMaterialLibrary library(&pipeline);
        MaterialTestProvider provider;
        for (uint32_t m = 0; m < 3; ++m)
        {
            FragmentMaterialWriter::Material desc;
            desc.effect = "Surface";
            // Each value encodes its material and position: m = 1 gives 2000 to 2007, so a read
            // from the wrong record or word shows in the number.
            for (uint32_t i = 0; i < 8; ++i)
                desc.textures.push_back({"t" + std::to_string(i), 7, 0, 1000 * (m + 1) + i});
            provider.Add("m" + std::to_string(m), desc);
            // Records are numbered from 1 here, so material m1 lands in record 2.
            EXPECT_EQ(library.AddParameterRecord(("m" + std::to_string(m)).c_str(), &provider), m + 1);
        }
        f3dBuffer* records = library.GetParameterRecordBuffer();
        ASSERT_TRUE(records && records->Resource() && records->Resource()->view);
        std::vector<uint32_t> spirv;
        ASSERT_TRUE(EffectWriter::LoadSpirv(KESTRO_TEST_RECORDS_CS, spirv));
        GpuShader* cs = nullptr;
        // CreateComputeShader takes a size in bytes, while the vector counts 32-bit words.
        ASSERT_EQ(device->PlatformDevice()->CreateComputeShader(spirv.data(), spirv.size() * 4, &cs), kGpuOk);
        // The first word is the record index k; the other three fill the constant buffer to 16
        // bytes.
        const uint32_t k[4] = {2, 0, 0, 0};
        f3dBuffer* constants = device->CreateBuffer(0, 4, kf3dBuffer_Constant, 4, k);
        f3dBuffer* output = device->CreateBuffer(0, 8, kf3dBuffer_UnorderedAccess | kf3dBuffer_Structured, 4, nullptr);
        // The shader writes to output, which has no CPU access flag, so the result is copied into
        // this staging buffer to be mapped.
        f3dBuffer* readback = device->CreateBuffer(0, 8, kf3dBuffer_Staging | kf3dBuffer_CpuWrite | kf3dBuffer_CpuRead, 4, nullptr);
        ASSERT_TRUE(constants && output && readback);
        f3dUnorderedAccessView* uav = f3dBuffer::CreateUnorderedAccessView(device, output, 0, 8);
        ASSERT_TRUE(uav && uav->Platform());
        GpuContext* c = device->PlatformContext();
        c->CSSetShader(cs);
        GpuBuffer* cb = constants->Resource()->buffer;
        c->CSSetConstantBuffers(0, 1, &cb);
        GpuShaderResourceView* views[1] = {records->Resource()->view};
        c->CSSetShaderResources(0, 1, views);
        GpuUnorderedAccessView* u = uav->Platform();
        c->CSSetUnorderedAccessViews(0, 1, &u);
        c->Dispatch(1, 1, 1);
        c->CopyResource(readback->Resource()->buffer, output->Resource()->buffer);
        GpuMappedSubresource mapped;
        ASSERT_EQ(c->Map(readback->Resource()->buffer, 0, kGpuMap_READ, 0, &mapped), kGpuOk);
        // Record 2 holds the second material's values, 1000 * (1 + 1) + i.
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(static_cast<const uint32_t*>(mapped.data)[i], 2000u + i) << i;
        c->Unmap(readback->Resource()->buffer, 0);
        // Unbinds the shader, buffers and views from the context before they are released below.
        c->ClearState();
        // The view goes before the buffer it was made on. The record buffer is not in the list
        // because the library handed it out.
        for (f3dObject* o : {static_cast<f3dObject*>(uav), static_cast<f3dObject*>(readback), static_cast<f3dObject*>(output),
                             static_cast<f3dObject*>(constants)})
            o->Release();
        cs->Release();
    }
    SymbolTable::ReleaseGlobal();
}
#endif
