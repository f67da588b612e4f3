// CRC-32 table: entry i is i shifted right eight times, each time XOR 0xEDB88320 when the bit
// shifted out was 1. The use count is changed on the game thread only (start-up and shutdown).
#include "application/Crc32Table.h"

#include "kestro/src/core/memory/fMemory.h"

namespace
{
uint32_t* g_table = nullptr;
uint32_t g_uses = 0;
} // namespace

namespace Crc32Table
{
void AddUse()
{
    if (g_uses++ != 0)
        return;
    g_table = static_cast<uint32_t*>(MemAllocAligned(16, 256 * sizeof(uint32_t)));
    if (!g_table)
        return;
    for (uint32_t i = 0; i < 256; ++i)
    {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        g_table[i] = c;
    }
}

void ReleaseUse()
{
    if (g_uses == 0 || --g_uses != 0)
        return;
    MemFree(g_table);
    g_table = nullptr;
}

uint32_t UseCount()
{
    return g_uses;
}

const uint32_t* Get()
{
    return g_table;
}
} // namespace Crc32Table
