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
