// Lookup of the built-in ocean compute shaders.
#include "render/views/system/WaterSimulatorShaders.h"

// Built into the program by kestro_builtin_effects.
extern const unsigned char* const kfWaterCompute[];
extern const size_t kfWaterComputeSizes[];
extern const size_t kfWaterComputeCount;

WaterShaderCode GetWaterShaderCode(WaterShader shader)
{
    const size_t i = size_t(shader);
    if (i >= kfWaterComputeCount || !kfWaterCompute[i])
        return {};
    return {kfWaterCompute[i], kfWaterComputeSizes[i]};
}
