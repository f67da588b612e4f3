// The Vulkan 1.3 GPU back end (KESTRO_GRAPHICS=vulkan). Adapters are the instance's physical
// devices; a device has one graphics-and-compute queue, and its immediate context records into
// one command buffer that is submitted and waited for whenever the processor needs results (maps
// for reading, query data) or a ring or descriptor pool is used up. Every image lives in the
// general layout; draws into the same targets share one rendering scope, and everything else is
// separated by full barriers. Shaders follow the binding convention of GpuPlatform.h.
// KESTRO_VULKAN_VALIDATION=1 turns the validation layers on and counts the errors they report.
#pragma once

#include "kestro/src/platform/gpu/GpuPlatform.h"

#include <cstdint>

class GpuVulkanPlatform;

namespace GpuVulkan
{
// The back end, or null with the reason when no instance or no physical device can be had.
GpuPlatform* Open(const char** error);
// Errors the validation layers reported since start (0 without validation).
uint32_t ValidationErrors();
// Compute pipelines the contexts have made since start (each shader code and binding shape once).
uint64_t ComputePipelinesMade();
// Graphics pipelines the contexts have made since start (each shader code, layout and state once).
uint64_t GraphicsPipelinesMade();
bool ValidationOn();
} // namespace GpuVulkan
