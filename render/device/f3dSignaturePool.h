// Signature tables of 8-byte entries in four size classes (2, 4, 6 and 8 entries), each a
// lock-free pool growing by 64 blocks; larger tables, and requests a class cannot serve, come from
// the heap. One per process while an adapter list exists; built on first use under its lock.
#pragma once

#include <cstdint>

struct f3dSignatureEntry;

namespace f3dSignaturePool
{
void Create();
void Destroy();
bool Exists();
// A table of n entries with every symbol cleared; null for n = 0.
f3dSignatureEntry* Alloc(uint32_t n);
// Releases each entry's symbol and gives the table back.
void Free(f3dSignatureEntry* table, uint32_t n);
} // namespace f3dSignaturePool
