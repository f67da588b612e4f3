// A Vulkan device (lavapipe in CI) with the global symbol table, an effect pool and the model
// resource types, for the atlas renderer's and the model side's drawing tests.
#pragma once

#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/device/f3dxEffectPool.h"
#include "render/models/frModelResources.h"
#include "tests/render/device/VulkanDeviceFixture.h"

class AtlasVulkanFixture : public VulkanDeviceFixture
{
protected:
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        VulkanDeviceFixture::SetUp();
        if (!device)
            return;
        effects = new f3dxEffectPool(device);
        RegisterModelResourceTypes(device);
    }
    void TearDown() override
    {
        if (device)
        {
            UnregisterModelResourceTypes();
            effects->Release();
        }
        VulkanDeviceFixture::TearDown();
        SymbolTable::ReleaseGlobal();
    }
    f3dxEffectPool* effects = nullptr;
};

#if defined(KESTRO_TEST_GLOBAL_EFFECTS)
#include "kestro/src/core/files/fFileIO.h"
#include "tests/core/files/FilesTestFixture.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdlib.h>
#include <string>

// The global effect file the build writes, copied into a scratch folder that the file system
// mounts, so that a pipeline loads it as "\\Scratch\\GlobalEffects.fxo"; removed at the end.
struct GlobalEffectsScratch
{
    GlobalEffectsScratch()
    {
        char folder[] = "/tmp/kestro_global_effects_XXXXXX";
        if (!mkdtemp(folder))
            return;
        native = folder;
        config = new TempMountConfig(native);
        fFileIO::Initialise(config);
        std::ifstream in(KESTRO_TEST_GLOBAL_EFFECTS, std::ios::binary);
        std::ofstream out(native + "/GlobalEffects.fxo", std::ios::binary);
        out << in.rdbuf();
        copied = in.good() && out.good();
    }
    ~GlobalEffectsScratch()
    {
        if (!config)
            return;
        fFileIO::Shutdown();
        delete config;
        EXPECT_EQ(std::system(("rm -rf '" + native + "'").c_str()), 0);
    }
    GlobalEffectsScratch(const GlobalEffectsScratch&) = delete;
    GlobalEffectsScratch& operator=(const GlobalEffectsScratch&) = delete;

    std::string native;
    TempMountConfig* config = nullptr;
    bool copied = false;
};

// The atlas fixture with the build's global effect file mounted as "\\Scratch\\GlobalEffects.fxo".
class AtlasGlobalEffectsVulkanFixture : public AtlasVulkanFixture
{
protected:
    void SetUp() override
    {
        AtlasVulkanFixture::SetUp();
        if (!device)
            return;
        scratch = std::make_unique<GlobalEffectsScratch>();
        ASSERT_TRUE(scratch->copied) << KESTRO_TEST_GLOBAL_EFFECTS;
    }
    void TearDown() override
    {
        scratch.reset();
        AtlasVulkanFixture::TearDown();
    }
    std::unique_ptr<GlobalEffectsScratch> scratch;
};
#endif
