// Lookups in enum and flags name lists.
#include "data/spec/SpecNameList.h"

#include "data/spec/SpecScriptValues.h"

#include <cstring>

// Turns names into positions by a linear scan; the flag functions build on it to turn a position
// into a bit and a script array into a mask.
bool FindNameIndex(const SpecNameList* list, const char* name, uint32_t* index)
{
    for (uint32_t i = 0; i < list->count; ++i)
        if (std::strcmp(list->names[i], name) == 0)
        {
            *index = i;
            return true;
        }
    return false;
}

uint32_t GetNameIndex(const SpecNameList* list, const char* name)
{
    uint32_t index = 0;
    return FindNameIndex(list, name, &index) ? index : 0;
}

bool FindFlagBit(const SpecNameList* list, const char* name, int64_t* bit)
{
    uint32_t index = 0;
    // On failure the caller's bit is left as it was.
    if (!FindNameIndex(list, name, &index))
        return false;
    *bit = int64_t(int32_t(uint32_t(1) << (index % 32)));
    return true;
}

int64_t GetFlagsMask(const SpecNameList* list, const LuaRef& names)
{
    int64_t mask = 0;
    const uint64_t n = SpecScript::IsTable(names) ? names.Length() : 0;
    for (uint64_t i = 1; i <= n; ++i)
    {
        fStringA text;
        int64_t bit = 0;
        // Bits are joined with OR, so a repeated name counts once: positions 1, 3 and 3 give 2 | 8
        // = 10.
        if (SpecScript::ToText(SpecScript::GetIndex(names, int64_t(i)), &text) && FindFlagBit(list, text.CStr(), &bit))
            mask |= bit;
    }
    return mask;
}
