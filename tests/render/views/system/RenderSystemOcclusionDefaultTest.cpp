// The render system's start-up writes the pipeline's white texture into the global effect's
// "gSSAOTexture" and the lit programs' "gSsaoTexture": until an occlusion pass runs, every
// material sees an unoccluded scene.
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/platform/gpu/GpuRecording.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/device/f3dAdapterList.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dxEffectPool.h"
#include "render/views/system/RenderSystem.h"
#include "tests/core/files/FilesTestFixture.h"
#include "tests/render/device/EffectTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdlib.h>
#include <string>

// Writes a small effect file with an occlusion texture parameter, starts a render system on it and
// checks that the parameter then holds the global state's white texture. Each pass of the loop
// builds and removes its own folder, file system, device and render system, so the two parameter
// names are tested independently.
TEST(RenderSystemOcclusionDefault, StartUpBindsTheWhiteTextureAsTheOcclusion)
{
    for (const char* name : {"gSSAOTexture", "gSsaoTexture"})
    {
        SCOPED_TRACE(name);
        f3dObject::DrainDeferred();
        SymbolTable::CreateGlobal();
        // mkdtemp replaces the X characters in place, so this must be a writable array, filled
        // afresh in each pass.
        char folder[] = "/tmp/kestro_occlusion_default_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        auto* config = new TempMountConfig(folder);
        fFileIO::Initialise(config);
        {
            EffectWriter::Effect e = EffectTest::TestEffect();
            e.sourcePath = "Shaders\\GlobalInclude.fx";
            // Only the parameter's name changes; the rest of the test effect stays as EffectTest
            // builds it.
            for (EffectWriter::Parameter& p : e.parameters)
                if (p.name == "t_image")
                    p.name = name;
            const std::vector<uint8_t> bytes = EffectTest::TestFile(false, e);
            // The stream closes at the end of this block, so the whole file is on disk before
            // Initialise loads it.
            std::ofstream out(std::string(folder) + "/GlobalEffects.fxo", std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        GpuRecordingPlatform platform;
        auto* adapters = new f3dAdapterList(&platform);
        f3dDisplaySettings display;
        display.width = 64, display.height = 48, display.format = 35, display.fixedSize = 1;
        f3dDevice* device = f3dDevice::CreateDeviceAndSwapChain(adapters, 0, display, nullptr);
        ASSERT_NE(device, nullptr);
        auto* pool = new f3dxEffectPool(device);
        {
            // The inner block destroys the system before the pool and device it was started with
            // are released.
            RenderSystem system;
            RenderSystemStartDesc desc;
            desc.device = device;
            desc.effectPool = pool;
            // The same file as written above, now named by its mounted path instead of its folder
            // on disk.
            desc.shaderPath = fStringA("\\Scratch\\GlobalEffects.fxo");
            ASSERT_TRUE(system.Initialise(desc));
            fRenderGlobalState* global = system.Pipeline()->GlobalState();
            ASSERT_NE(global, nullptr);
            ASSERT_NE(global->GlobalEffect(), nullptr);
            const f3dxEffectParam* ssao = global->GlobalEffect()->FindParameter(name, true);
            ASSERT_NE(ssao, nullptr);
            // Without this check, an unset parameter and a missing white texture would compare
            // equal as two nulls.
            ASSERT_NE(global->WhiteTexture(), nullptr);
            EXPECT_EQ(global->GlobalEffect()->GetParameterElement(ssao, 0), global->WhiteTexture());
        }
        pool->Release();
        f3dObject::DrainDeferred();
        device->Release();
        adapters->Release();
        f3dObject::SetOwnerThread(-1);
        fFileIO::Shutdown();
        delete config;
        EXPECT_EQ(std::system((std::string("rm -rf '") + folder + "'").c_str()), 0);
        SymbolTable::ReleaseGlobal();
    }
}
