// The tree renderer's current device and context. Atomic so a worker's constant update may ask
// whether it runs on the device's thread while the render thread sets them.
#include "render/trees/graphics/TreeGraphicsDevice.h"

#include "kestro/src/core/threads/fCriticalSection.h"
#include "render/device/f3dDevice.h"

#include <atomic>

namespace
{
std::atomic<f3dDevice*> g_treeDevice{nullptr};
std::atomic<f3dContext*> g_treeContext{nullptr};
} // namespace

void TreeGraphicsDevice::Set(f3dDevice* device, f3dContext* context)
{
    g_treeDevice.store(device, std::memory_order_release);
    g_treeContext.store(context, std::memory_order_release);
}

f3dDevice* TreeGraphicsDevice::Device() { return g_treeDevice.load(std::memory_order_acquire); }

f3dContext* TreeGraphicsDevice::Context() { return g_treeContext.load(std::memory_order_acquire); }

bool TreeGraphicsDevice::IsDeviceThread()
{
    f3dDevice* device = Device();
    return device && device->OwnerThreadNumber() == fGetUniqueThreadNumber();
}
