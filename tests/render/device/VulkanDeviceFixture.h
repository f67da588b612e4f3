// A device on the Vulkan driver with the validation layers on, for the device-layer tests that run
// on it; skips where there is no driver. Closing the device checks that the back end that ran was
// Vulkan and that the layers reported no error.
#pragma once

#include "DeviceTestSupport.h"

#if KESTRO_HAVE_VULKAN
#include "kestro/src/platform/gpu/GpuVulkan.h"
#include "tests/support/VulkanDriverPin.h"

#include <cstdlib>

class VulkanDeviceFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("KESTRO_VULKAN_VALIDATION", "1", 0);
        PinVulkanDriverLibraries();
        const char* error = nullptr;
        platform = GpuVulkan::Open(&error);
        if (!platform)
            GTEST_SKIP() << (error ? error : "no Vulkan driver");
        ASSERT_STREQ(platform->Name(), "vulkan");
        list = new f3dAdapterList(platform);
        device = f3dDevice::Create(list, 0);
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override
    {
        if (!device)
            return;
        f3dObject::DrainDeferred();
        device->Release();
        list->Release();
        f3dObject::SetOwnerThread(-1);
        EXPECT_EQ(GpuVulkan::ValidationErrors(), 0u);
    }
    GpuPlatform* platform = nullptr;
    f3dAdapterList* list = nullptr;
    f3dDevice* device = nullptr;
};
#endif
