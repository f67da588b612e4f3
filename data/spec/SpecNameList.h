// The name list of an enum or flags definition (the data of an EnumNamer resource) and its
// lookups. Names compare byte for byte, case-sensitive; the first match wins.
#pragma once

#include <cstdint>

class LuaRef;

struct SpecNameList
{
    uint32_t count;
    uint32_t padding;
    const char* const* names;
};
static_assert(sizeof(SpecNameList) == 16, "count, padding, then the pointer to the names");

// True and the name's position from 0 when it is in the list.
bool FindNameIndex(const SpecNameList* list, const char* name, uint32_t* index);
// The position of a name that the caller's validation found in the list; 0 for any other.
uint32_t GetNameIndex(const SpecNameList* list, const char* name);
// True and the name's flag bit: the 32-bit value 1 << (position mod 32), widened with its sign,
// so position 31 gives bits 31 to 63.
bool FindFlagBit(const SpecNameList* list, const char* name, int64_t* bit);
// The OR of the flag bits of the names in a script array (entries 1 to its raw length, strings or
// numbers as text); an entry that is no name adds nothing.
int64_t GetFlagsMask(const SpecNameList* list, const LuaRef& names);
