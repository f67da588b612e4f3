// The process-wide CRC-32 table (reflected polynomial 0xEDB88320), built by its first user and
// freed with its last. Start-up and shutdown take and give back one use each.
#pragma once

#include <cstdint>

namespace Crc32Table
{
void AddUse();
void ReleaseUse();
uint32_t UseCount();
// The 256 entries, or null while no one uses the table.
const uint32_t* Get();
} // namespace Crc32Table
