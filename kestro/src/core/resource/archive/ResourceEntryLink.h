// The run-time records that tie loaded part data to resource entries: the entry link (where one
// part holds an entry's data), the fix-up site (a pointer slot that follows an entry's data) and
// the named link handed to content loaders. Links and sites live while their part is loaded.
#pragma once

#include <cstdint>

struct ResourceEntry;

struct ResourceEntryLink
{
    static constexpr uint32_t kActive = 0x80000000u;

    ResourceEntry* entry;
    uint64_t data;  // the address the part holds for the entry; 0 when its block is absent
    ResourceEntryLink* next;
    ResourceEntryLink* prev;
    uint32_t word;  // bit 31 active with data, bits 0-30 the part index
};
static_assert(sizeof(ResourceEntryLink) == 40, "entry link record");

struct ResourceEntrySite
{
    uint64_t* slot;
    ResourceEntrySite* next;
    ResourceEntrySite** pointerToThis;  // unlinks in constant time
};
static_assert(sizeof(ResourceEntrySite) == 24, "entry fix-up site");

// A named link of a part directory as content loaders see it.
struct ResourceNamedLink
{
    const char* name;
    ResourceEntryLink* link;
};
static_assert(sizeof(ResourceNamedLink) == 16, "named link");
