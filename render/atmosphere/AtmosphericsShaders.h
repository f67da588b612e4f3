// The atmosphere's compute shaders built into the program, by the slot the build writes them in
// (tools/effect_writer/CMakeLists.txt keeps the same order), and its two effects, stored deflated.
#pragma once

#include <cstddef>
#include <cstdint>

class f3dxEffect;
class f3dxEffectPool;

enum class AtmosphericsShader : uint32_t
{
    // The transmittance table's blur along the angle, and the sky image's softening.
    kTableBlur,
    kSkyBlur,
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

enum class AtmosphericsEffect : uint32_t
{
    kAtmospherics,  // techniques "Atmospherics_Background", "Atmospherics_RTLUT"
    kComposite,     // "compositeAtmospherics": technique "CompositeAtmospherics"
};

// Loads one of the effects through the pool; the caller holds the one reference. Null without a
// pool, without compiled shaders (a build without a GLSL compiler) or when the pool refuses it.
f3dxEffect* LoadAtmosphericsEffect(f3dxEffectPool* pool, AtmosphericsEffect effect);
