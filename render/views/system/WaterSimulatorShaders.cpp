// Lookup of the built-in ocean compute shaders, and the load of the water material.
#include "render/views/system/WaterSimulatorShaders.h"

#include "kestro/src/core/files/fMemoryStream.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"

// Built into the program by kestro_builtin_effects.
extern const unsigned char* const kfWaterCompute[];
extern const size_t kfWaterComputeSizes[];
extern const size_t kfWaterComputeCount;
extern const unsigned char kWaterSimulationMaterialEffectImage[];
extern const size_t kWaterSimulationMaterialEffectImageSize;

WaterShaderCode GetWaterShaderCode(WaterShader shader)
{
    const size_t i = size_t(shader);
    // The slot is checked against the built table's own count, not against kCount, so an enum
    // value the table doesn't reach, or a slot left null, gives null code with size 0.
    if (i >= kfWaterComputeCount || !kfWaterCompute[i])
        return {};
    return {kfWaterCompute[i], kfWaterComputeSizes[i]};
}

f3dxEffect* LoadWaterSurfaceEffect(f3dxEffectPool* pool)
{
    if (!pool || kWaterSimulationMaterialEffectImageSize == 0)
        return nullptr;
    fMemoryStream stream(kWaterSimulationMaterialEffectImage, kWaterSimulationMaterialEffectImageSize);
    fArray<f3dxEffect*> effects;
    pool->Load(stream, effects, false);
    // The caller gets one reference, that of effect 0. Those of any further loaded effects are
    // given up here, and an empty array returns null below.
    for (uint64_t i = 1; i < effects.Count(); ++i)
        effects[i]->Release();
    return effects.Count() ? effects[0] : nullptr;
}
