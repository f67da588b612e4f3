// The sound-kit id of a name.
#include "kestro/src/core/utilities/fSoundId.h"

// Hashes byte by byte, multiplying before the xor, an order the ids depend on; an empty name gives
// the starting value 2166136261.
uint32_t fSoundIdFromName(const char* name)
{
    if (!name)
        return 0;
    uint32_t h = 2166136261u;
    for (const char* s = name; *s; ++s)
    {
        unsigned char c = static_cast<unsigned char>(*s);
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c + 32);
        h *= 16777619u;
        h ^= c;
    }
    return h;
}
