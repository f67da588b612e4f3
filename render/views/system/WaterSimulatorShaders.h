// The ocean simulator's compute shaders built into the program, by the slot the build writes them
// in (tools/effect_writer/CMakeLists.txt keeps the same order).
#pragma once

#include <cstddef>
#include <cstdint>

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
