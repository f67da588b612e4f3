// Entity data to and from script tables, through the machine's ordinary (metamethod-aware) table
// operations; each function leaves the script stack as it found it.
#include "kestro/src/core/worlds/EntityScriptTables.h"

#include "kestro/src/core/containers/fHash.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/strings/fStringA.h"

using namespace Kestro::Lua;

namespace
{
// The text is optional: a caller that passes null still learns of the failure from the returned
// bool.
void SetError(fStringA* error, const char* text)
{
    if (error)
        *error = text;
}

// Writes the ids into the table on the top of the stack.
void WriteIds(lua_State* L, const fLiteArray<EntityID>& ids)
{
    const uint64_t count = ids.Count();
    for (uint64_t i = 0; i < count; ++i)
    {
        lua_pushinteger(L, lua_Integer(ids[i]));
        // The value is on top, so the table is at -2. lua_seti pops the value, which leaves the
        // table on top for the next round. Element 0 goes to script index 1.
        lua_seti(L, -2, lua_Integer(i + 1));
    }
    // Writing 3 ids over a list of 5 clears slot 4 and leaves slot 5 as it was, so readers must
    // stop at the first nil.
    lua_pushnil(L);
    lua_seti(L, -2, lua_Integer(count + 1));
}

struct MaskTraits
{
    static uint32_t Hash(const ComponentMask& m)
    {
        uint64_t h = 0;
        // The multiplication makes the position of a word count. With two words, {1, 0} and {0, 1}
        // fold to different values, where a plain xor would give 1 for both.
        for (uint64_t w : m.words)
            h = h * 0x9E3779B97F4A7C15ull ^ w;
        return fHashInt64(h);
    }
    static bool Equal(const ComponentMask& a, const ComponentMask& b) { return a == b; }
};
} // namespace

bool EntityIDArray::ReadFromLua(fLiteArray<EntityID>& array, LuaRef table, fStringA* error)
{
    const uint64_t n = table.Length();
    // Sized before any element is checked, which is why a failed read still leaves n entries.
    array.Resize(n);
    lua_State* L = table.State();
    const int top = lua_gettop(L);
    table.Push(L);
    bool ok = true;
    for (uint64_t i = 1; i <= n && ok; ++i)
    {
        // The absolute index keeps naming the table whatever is pushed above it.
        lua_geti(L, top + 1, lua_Integer(i));
        // The type itself is tested, so a numeric string such as "12" is refused instead of
        // converted, and so is a nil hole in the list.
        if (lua_type(L, -1) != LUA_TNUMBER)
        {
            SetError(error, "Array of EntityIDs contains non-numeric value");
            ok = false;
        }
        else
        {
            // A number without an exact integer value, such as 1.5, converts to 0 here and is
            // reported as a null id.
            const int64_t id = lua_tointegerx(L, -1, nullptr);
            if (id < 0)
            {
                SetError(error, "Array of EntityIDs contains negative value");
                ok = false;
            }
            else if (id == 0)
            {
                SetError(error, "Array of EntityIDs contains null EntityID");
                ok = false;
            }
            else
                array[i - 1] = EntityID(id);
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top);
    return ok;
}

void EntityIDArray::WriteToLua(const fLiteArray<EntityID>& array, LuaRef table)
{
    lua_State* L = table.State();
    table.Push(L);
    WriteIds(L, array);
    lua_pop(L, 1);
}

bool FeatureOptions::ReadFromLua(int32_t* multipleImplementations, int32_t* activatedManually,
                                 int32_t* notRequiredBeforeAdd, int32_t* untested, LuaRef options, fStringA& error)
{
    struct Option
    {
        int32_t* result;
        const char* key;
        bool negated;
    };
    const Option list[] = {
        {multipleImplementations, "MultipleImplementations", false},
        {activatedManually, "ActivatedManuallyAfterComponentAdded", false},
        {notRequiredBeforeAdd, "MustFeatureBeActivatedPriorToComponentBeingAdded", true},
        {untested, "CheckOtherEntityProvidesFeature", true},
    };
    // Cleared before the nil check and before any parsing, so every given place holds a defined
    // value on each way out, failures included.
    for (const Option& o : list)
        if (o.result)
            *o.result = 0;
    if (options.IsNil())
        return true;
    lua_State* L = options.State();
    const int top = lua_gettop(L);
    options.Push(L);
    for (const Option& o : list)
    {
        if (!o.result)
            continue;
        const int type = lua_getfield(L, top + 1, o.key);
        // For a negated option, false gives (false != true), hence 1, and true gives 0. For a
        // plain option the flag passes through unchanged.
        if (type == LUA_TBOOLEAN)
            *o.result = (lua_toboolean(L, -1) != 0) != o.negated ? 1 : 0;
        else if (type != LUA_TNIL)
        {
            String::Printf(error, "%s is not a boolean", o.key);
            lua_settop(L, top);
            return false;
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top);
    return true;
}

void EntitiesPerComponent::WriteToLua(const fArray<ComponentEntityList>& lists, LuaRef table)
{
    lua_State* L = table.State();
    table.Push(L);
    for (uint64_t c = 0; c < lists.Count(); ++c)
    {
        const fLiteArray<EntityID>& entities = lists[c].entities;
        // No key is written for an empty list, so a value the table already had under that id
        // stays.
        if (entities.Count() == 0)
            continue;
        lua_newtable(L);
        WriteIds(L, entities);
        // The key is the list's index with no shift: component 0 lands at key 0, while the ids
        // inside each list start at 1.
        lua_seti(L, -2, lua_Integer(c));
    }
    lua_pop(L, 1);
}

void ComponentsPerEntity::WriteToLua(const EntityComponentMask* records, uint64_t count, LuaRef table)
{
    lua_State* L = table.State();
    // One script table per distinct mask. As entities share it, a script that edits the list of
    // one entity changes it for the others with that mask.
    fHashMap<ComponentMask, LuaRef, MaskTraits> tables;
    table.Push(L);
    const LuaRef* previous = nullptr;
    const ComponentMask* previousMask = nullptr;
    for (uint64_t i = 0; i < count; ++i)
    {
        const EntityComponentMask& record = records[i];
        if (record.components.IsEmpty())
            continue;
        // A run of records with equal masks skips the hash lookup. The pointer into the map is
        // taken after any insertion and used before the next one, so growth of the map cannot
        // leave it dangling.
        const LuaRef* ids = (previousMask && *previousMask == record.components) ? previous
                                                                                 : tables.Find(record.components);
        if (!ids)
        {
            lua_newtable(L);
            lua_Integer n = 0;
            record.components.ForEachAscending([&](uint32_t id) {
                lua_pushinteger(L, lua_Integer(id));
                lua_seti(L, -2, ++n);
            });
            LuaRef made;
            // Takes the new list off the stack, so that the output table is on top again and sits
            // at -3 once key and value are pushed.
            LuaRef::Pop(made, L);
            ids = &tables.Insert(record.components, made).node->value;
        }
        lua_pushinteger(L, lua_Integer(record.entity));
        ids->Push(L);
        lua_settable(L, -3);
        previous = ids;
        previousMask = &record.components;
    }
    lua_pop(L, 1);
}
