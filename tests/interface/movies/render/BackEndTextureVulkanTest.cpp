// Back-end textures on the Vulkan driver (lavapipe, validation layers on): the kit image's
// upload, rectangle updates with palette expansion and the CPU copy read back as the CPU model of
// the texture says. The one source of the program that loads the driver (its sanitizer rules).
#include "BackEndTextureTestSupport.h"
#include "render/device/VulkanDeviceFixture.h"
#include "support/VulkanDriverSanitizers.h"

#if KESTRO_HAVE_VULKAN
namespace
{
using BackEndTextureVulkan = VulkanDeviceFixture;

TEST_F(BackEndTextureVulkan, UploadsAndUpdatesReadBackAsTheirCpuModel)
{
    movies::CheckUpdatesReadBack(device);
}
}  // namespace
#endif
