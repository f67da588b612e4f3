// Sound-kit ids of event, parameter, state and switch names: the 32-bit FNV-1 hash of the name's
// ASCII lower case, so that names differing only in case name the same sound. No name (null) is
// id 0, the kit's invalid id, which names nothing.
#pragma once

#include <cstdint>

uint32_t fSoundIdFromName(const char* name);
