// Lookup of the built-in post-processing compute shaders.
#include "render/post/PostEffectShaders.h"

// Built into the program by kestro_builtin_effects.
extern const unsigned char* const kfPostEffectCompute[];
extern const size_t kfPostEffectComputeSizes[];
extern const size_t kfPostEffectComputeCount;

PostShaderCode GetPostShaderCode(PostShader shader)
{
    const size_t i = size_t(shader);
    if (i >= kfPostEffectComputeCount || !kfPostEffectCompute[i])
        return {};
    return {kfPostEffectCompute[i], kfPostEffectComputeSizes[i]};
}
