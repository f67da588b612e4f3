// A render system started on the recording back end with a 64 x 48 window, for the render system's
// tests and its clients'.
#pragma once

#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/platform/gpu/GpuRecording.h"
#include "render/device/f3dAdapterList.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dxEffectPool.h"
#include "render/views/system/RenderSystem.h"

#include <gtest/gtest.h>

#include <memory>

// Builds the symbol table, adapter list, device, effect pool and render system before each test,
// each on top of those made before it, and takes them down from the system backwards. The
// render-wide nodes are not made here, so a test that needs them calls CreateGlobalNodes itself.
class RecordingRenderSystemFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        f3dObject::DrainDeferred();
        SymbolTable::CreateGlobal();
        adapters = new f3dAdapterList(&platform);
        display.width = 64, display.height = 48, display.format = 35, display.fixedSize = 1;
        device = f3dDevice::CreateDeviceAndSwapChain(adapters, 0, display, nullptr);
        ASSERT_NE(device, nullptr);
        pool = new f3dxEffectPool(device);
        system = std::make_unique<RenderSystem>();
        RenderSystemStartDesc desc;
        desc.device = device;
        desc.effectPool = pool;
        ASSERT_TRUE(system->Initialise(desc));
    }
    void TearDown() override
    {
        // The system goes first because it was started with the device and the pool, which are
        // released below.
        system.reset();
        pool->Release();
        // Deferred deletions run here, while the device still has its reference.
        f3dObject::DrainDeferred();
        device->Release();
        adapters->Release();
        f3dObject::SetOwnerThread(-1);
        SymbolTable::ReleaseGlobal();
    }

    GpuRecordingPlatform platform;
    f3dAdapterList* adapters = nullptr;
    f3dDevice* device = nullptr;
    f3dxEffectPool* pool = nullptr;
    f3dDisplaySettings display;
    std::unique_ptr<RenderSystem> system;
};
