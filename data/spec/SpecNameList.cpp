// Lookups in enum and flags name lists.
#include "data/spec/SpecNameList.h"

#include <cstring>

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
    if (!FindNameIndex(list, name, &index))
        return false;
    *bit = int64_t(int32_t(uint32_t(1) << (index % 32)));
    return true;
}
