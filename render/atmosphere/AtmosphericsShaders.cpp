// Lookup of the built-in atmosphere compute shaders.
#include "render/atmosphere/AtmosphericsShaders.h"

// Built into the program by kestro_builtin_effects.
extern const unsigned char* const kfAtmosphericsCompute[];
extern const size_t kfAtmosphericsComputeSizes[];
extern const size_t kfAtmosphericsComputeCount;

AtmosphericsShaderCode GetAtmosphericsShaderCode(AtmosphericsShader shader)
{
    const size_t i = size_t(shader);
    if (i >= kfAtmosphericsComputeCount || !kfAtmosphericsCompute[i])
        return {};
    return {kfAtmosphericsCompute[i], kfAtmosphericsComputeSizes[i]};
}
