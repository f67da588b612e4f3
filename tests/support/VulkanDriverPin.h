// The pinning of the Vulkan driver's libraries (VulkanDriverSanitizers.h defines it): a test calls
// it right before it opens the Vulkan back end, so processes that never load the driver pay nothing.
#pragma once

// In the sanitizer builds, loads the driver and the validation layer for good, so that a report made
// after the loader unloads them still names them; elsewhere it does nothing.
void PinVulkanDriverLibraries();
