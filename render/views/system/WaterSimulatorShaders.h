// The ocean simulator's compute shaders built into the program, by the slot the build writes them
// in (tools/effect_writer/CMakeLists.txt keeps the same order), and the water surfaces' material.
#pragma once

#include <cstddef>
#include <cstdint>

class f3dxEffect;
class f3dxEffectPool;

enum class WaterShader : uint32_t
{
    kSpectrum,
    kFFT,
    kFFTUnitStride,
    kDisplacement,
    kGradient,
    // One mip of a map from the mip above it.
    kMip,
    kCount,
};

struct WaterShaderCode
{
    const unsigned char* code = nullptr;  // null when the build had no GLSL compiler
    size_t size = 0;
};

WaterShaderCode GetWaterShaderCode(WaterShader shader);

// The water material "WaterSimulationMaterial" loaded into the pool (one reference for the
// caller); null when the build had no GLSL compiler or the load failed.
f3dxEffect* LoadWaterSurfaceEffect(f3dxEffectPool* pool);
