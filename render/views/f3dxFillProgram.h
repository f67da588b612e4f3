// The effect system's fill-program runner: the value-pack interpreter of the parameter banks under
// the name the effects call it by.
#pragma once

#include "render/views/ShaderGlobalParams.h"

inline uint8_t* f3dxExecuteFillProgram(uint8_t* out, const uint32_t* program, ShaderGlobalParams* const* banks,
                                       uint32_t slot)
{
    return ShaderGlobalParams::PackValues(out, program, banks, slot);
}
