// The atmosphere's compute shaders built into the program, by the slot the build writes them in
// (tools/effect_writer/CMakeLists.txt keeps the same order).
#pragma once

#include <cstddef>
#include <cstdint>

enum class AtmosphericsShader : uint32_t
{
    kTable,
    kTableBlur,
    kSky,
    kSkyBlur,
    kComposite,
    // The environment capture's BRDF table and prefilter (one face of one GGX-filtered mip a
    // dispatch).
    kEnvironmentBrdf,
    kEnvironmentPrefilter,
    // A rendered face into a capture cube's mips (one mip a dispatch).
    kEnvironmentFaceCopy,
    // The prefilter's mip 0: the source face as it is.
    kEnvironmentPrefilterCopy,
    kCount,
};

struct AtmosphericsShaderCode
{
    const unsigned char* code = nullptr;  // null when the build had no GLSL compiler
    size_t size = 0;
};

AtmosphericsShaderCode GetAtmosphericsShaderCode(AtmosphericsShader shader);
