// The reservation call and the sorting of weighted entries.
#include "Src/Game/Rides/RideSharedServices.h"

#include "script/host/LuaScript.h"
#include "script/vm/LuaAux.h"

#include <utility>

namespace Game::Rides
{
namespace
{
// Sorts weighted entries by weight and calls a script table's reservation function. SortByFloatKey
// partitions long ranges and leaves ranges of up to this many entries to InsertionSortByWeight.
// GetReservationDataForRide works on the Lua stack and restores its height before it returns.
constexpr std::ptrdiff_t kInsertionSortLimit = 15;

void InsertionSortByWeight(WeightedEntry* first, WeightedEntry* last)
{
    for (WeightedEntry* i = first + 1; i < last; ++i)
    {
        // The entry is copied out first, because the shifting below overwrites its place.
        const WeightedEntry moving = *i;
        WeightedEntry* j = i;
        while (j > first && (j - 1)->weight > moving.weight)
        {
            *j = *(j - 1);
            --j;
        }
        *j = moving;
    }
}

// After the two swaps c holds the largest value, so the larger of a and b is the median: 5, 1, 3
// becomes 1, 3, 5 and gives 3.
float MedianWeight(float a, float b, float c)
{
    if (a > b)
        std::swap(a, b);
    if (b > c)
        std::swap(b, c);
    return a > b ? a : b;
}
} // namespace

void SortByFloatKey(WeightedEntry* first, WeightedEntry* last)
{
    // Recurse into the smaller part, loop on the larger: the depth stays logarithmic.
    while (last - first > kInsertionSortLimit)
    {
        const std::ptrdiff_t n = last - first;
        const float pivot = MedianWeight(first->weight, first[n / 2].weight, (last - 1)->weight);
        WeightedEntry* i = first;
        WeightedEntry* j = last - 1;
        for (;;)
        {
            // Both scans stop at entries equal to the pivot. As the pivot is a weight from the
            // range, they need no bounds test.
            while (i->weight < pivot)
                ++i;
            while (j->weight > pivot)
                --j;
            if (i >= j)
                break;
            std::swap(*i, *j);
            ++i;
            --j;
        }
        // Entries up to j weigh no more than the pivot and those after it no less, so the two
        // parts can be sorted apart.
        WeightedEntry* split = j + 1;
        if (split - first < last - split)
        {
            SortByFloatKey(first, split);
            first = split;
        }
        else
        {
            SortByFloatKey(split, last);
            last = split;
        }
    }
    if (last - first > 1)
        InsertionSortByWeight(first, last);
}

LuaRef GetReservationDataForRide(const LuaRef& scriptObject, EntityID ride)
{
    if (scriptObject.Type() != Kestro::Lua::LUA_TTABLE)
        return LuaRef();
    Kestro::Lua::lua_State* L = scriptObject.State();
    const int base = Kestro::Lua::lua_gettop(L);
    scriptObject.Push(L);
    if (Kestro::Lua::lua_getfield(L, -1, "GetReservationDataForRide") != Kestro::Lua::LUA_TFUNCTION)
    {
        Kestro::Lua::lua_settop(L, base);
        return LuaRef();
    }
    // The table goes in again as the first argument, the self of a method call, ahead of the
    // ride's id.
    Kestro::Lua::lua_pushvalue(L, -2);
    Kestro::Lua::lua_pushinteger(L, Kestro::Lua::lua_Integer(ride));
    const int results = LuaScript::CallMultRet(L, 2);
    LuaRef out;
    if (results > 0 && Kestro::Lua::lua_gettop(L) > base + 1)
        out = LuaRef(LuaRef::FromStack(L, -1));
    Kestro::Lua::lua_settop(L, base);
    return out;
}
} // namespace Game::Rides
