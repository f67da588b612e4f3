// Version words to text: high and low halves of the most, then of the least significant word.
#include "application/ExecutableVersion.h"

bool ExecutableVersion::Read()
{
    return ReadFrom(KESTRO_VERSION_MS, KESTRO_VERSION_LS);
}

bool ExecutableVersion::ReadFrom(uint32_t ms, uint32_t ls)
{
    if (ms == 0 && ls == 0)
        return false;
    text = String::Format("%d.%d.%d.%d", static_cast<int>(ms >> 16), static_cast<int>(ms & 0xFFFF), static_cast<int>(ls >> 16),
                  static_cast<int>(ls & 0xFFFF));
    build = ls & 0xFFFF;
    return true;
}
