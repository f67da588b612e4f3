// The blocks of every loaded archive part, by address: how many bytes the archive holds from an
// address inside one, and which archive. For readers of data in place that learn a record's
// length only after linking (a prefab's component parameter block, whose length the component's
// specification gives). A part's blocks are listed from the moment the part counts as loaded
// until it unloads, before their memory is freed. The registry's lock is a leaf: nothing else is
// taken under it, so any thread may ask while holding its own locks.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

namespace ResourceLoadedBlocks
{
// Lists [start, start + size) as held by the named archive; a block of size 0 holds nothing.
void Add(const void* start, uint64_t size, const fStringA& archiveName);
// Forgets the block listed at start.
void Remove(const void* start);
// The bytes from p to the end of the listed block holding p, with that block's archive name;
// false (bytes 0) when no listed block holds p.
bool BytesAt(const void* p, uint64_t& bytes, fStringA* archiveName = nullptr);
} // namespace ResourceLoadedBlocks
