// A recording device made current for the tree renderer, with the kit's accounting, messages and
// temporary blocks checked clean around each case.
#pragma once

#include "render/device/f3dBuffer.h"
#include "render/device/f3dContext.h"
#include "render/trees/graphics/TreeGraphicsDevice.h"
#include "render/trees/kit/KitMessages.h"
#include "render/trees/kit/KitResourceAccounting.h"
#include "render/trees/kit/KitTempBlocks.h"
#include "tests/render/device/DeviceTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

// Runs each case against a recording device that is handed to the tree renderer through
// process-wide state. The base fixture is set up first because its device and immediate context
// are what the renderer is given, and it is torn down last for the same reason. Accounting and
// messages are global, so they are emptied on both sides of a case to keep one case's totals out
// of the next.
class TreeDeviceFixture : public RecordingDeviceFixture
{
protected:
    void SetUp() override
    {
        RecordingDeviceFixture::SetUp();
        TreeGraphicsDevice::Set(device, device->ImmediateContext());
        TreeKit::ResourceAccounting::Global().Clear();
        TreeKit::Messages::Global().Clear();
    }
    void TearDown() override
    {
        // Counted before anything is cleared, so a block left locked is reported against the case
        // that locked it.
        EXPECT_EQ(TreeKit::TempBlocks::Global().LockedCount(), 0u);
        TreeGraphicsDevice::Set(nullptr, nullptr);
        TreeKit::ResourceAccounting::Global().Clear();
        TreeKit::Messages::Global().Clear();
        RecordingDeviceFixture::TearDown();
    }
    std::vector<std::string> DrainMessages()
    {
        std::vector<std::string> out;
        TreeKit::Messages::Global().Drain(out);
        return out;
    }
    // Matches a fragment anywhere in a message; an empty list gives false.
    static bool AnyMessageHas(const std::vector<std::string>& messages, const char* text)
    {
        for (const std::string& m : messages)
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }
    // The buffer's bytes as the device holds them (owner thread).
    static std::vector<uint8_t> TreeBufferBytes(f3dBuffer* buffer)
    {
        const size_t n = size_t(buffer->ElementCount()) * buffer->Stride();
        std::vector<uint8_t> out(n);
        // If the lock gives no pointer the result keeps its full length and is all zeros, so its
        // size does not reveal the failure.
        if (void* p = buffer->Lock(buffer->ElementCount()))
        {
            std::memcpy(out.data(), p, n);
            buffer->Unlock();
        }
        return out;
    }
};
