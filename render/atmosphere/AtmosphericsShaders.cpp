// Lookup of the built-in atmosphere compute shaders, and the load of its effects.
#include "render/atmosphere/AtmosphericsShaders.h"

#include "kestro/src/core/files/fMemoryStream.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"

// Built into the program by kestro_builtin_effects.
extern const unsigned char* const kfAtmosphericsCompute[];
// The sizes run parallel to the code pointers: entry i of one describes entry i of the other.
extern const size_t kfAtmosphericsComputeSizes[];
extern const size_t kfAtmosphericsComputeCount;
extern const unsigned char katmosphericsEffectImage[];
extern const size_t katmosphericsEffectImageSize;
extern const unsigned char kcompositeAtmosphericsEffectImage[];
extern const size_t kcompositeAtmosphericsEffectImageSize;

// The enumerator's value is the array index. An index past the built count or an empty slot gives
// a null code pointer and size 0, so callers test the pointer before creating a shader.
AtmosphericsShaderCode GetAtmosphericsShaderCode(AtmosphericsShader shader)
{
    const size_t i = size_t(shader);
    if (i >= kfAtmosphericsComputeCount || !kfAtmosphericsCompute[i])
        return {};
    return {kfAtmosphericsCompute[i], kfAtmosphericsComputeSizes[i]};
}

f3dxEffect* LoadAtmosphericsEffect(f3dxEffectPool* pool, AtmosphericsEffect effect)
{
    const bool composite = effect == AtmosphericsEffect::kComposite;
    const unsigned char* image = composite ? kcompositeAtmosphericsEffectImage : katmosphericsEffectImage;
    const size_t size = composite ? kcompositeAtmosphericsEffectImageSize : katmosphericsEffectImageSize;
    if (!pool || size == 0)
        return nullptr;
    fMemoryStream stream(image, size);
    fArray<f3dxEffect*> effects;
    // One image may yield several effects. The first is handed to the caller with its reference,
    // and the rest are released here because nobody else would hold them.
    pool->Load(stream, effects, false);
    for (uint64_t i = 1; i < effects.Count(); ++i)
        effects[i]->Release();
    // An empty array means the load produced nothing, which the caller sees as null.
    return effects.Count() ? effects[0] : nullptr;
}
