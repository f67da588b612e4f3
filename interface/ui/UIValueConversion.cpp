// Data values to script values and back.
#include "interface/ui/UIValueConversion.h"

#include "kestro/src/core/containers/fArray.h"
#include "script/vm/Lua.h"

#include <cstdio>

namespace Kestro::UserInterface
{
using namespace Kestro::Lua;

namespace
{
// Converts by recursion in both directions. Values going to script are pushed one at a time and
// set into their table; tables coming back are walked with a list of the tables still open, which
// catches cycles. A round trip changes shapes: an array returns as an object, and an integer
// returns as a float.
struct ArrayPush
{
    lua_State* L;
};

// Runs with the target table on top: the pushed value moves the table to -2, and lua_setfield pops
// the value, so the next member finds the table on top again.
void PushMemberIntoTable(void* context, const SymbolHandle& name, UIDataValue* value)
{
    lua_State* L = static_cast<ArrayPush*>(context)->L;
    PushScriptValue(L, value);
    lua_setfield(L, -2, name.IsNull() ? "" : name.GetText());
}

// The tables on the path from the converted root to the current one.
UIDataValueRef FromScriptValueAt(lua_State* L, int index, fArray<const void*>& path)
{
    switch (lua_type(L, index))
    {
    case LUA_TNUMBER:
        // Script numbers narrow to float, so whole numbers above 16777216 may lose their last
        // digits.
        return UIDataValue::CreateFloat(float(lua_tonumber(L, index)));
    case LUA_TBOOLEAN:
        return UIDataValue::CreateBool(lua_toboolean(L, index) != 0);
    case LUA_TSTRING:
        return UIDataValue::CreateString(lua_tostring(L, index));
    case LUA_TTABLE:
        break;
    default:
        return UIDataValue::CreateNull();
    }
    const void* table = lua_topointer(L, index);
    if (path.Count() >= kMaxScriptNesting || !lua_checkstack(L, 4))
        return UIDataValue::CreateNull();
    // Only tables still open above this one count as a cycle; a table held by two siblings is
    // converted twice.
    for (const void* above : path)
        if (above == table)
            return UIDataValue::CreateNull();
    UIDataValueRef object = UIDataValue::CreateObject();
    if (!object)
        return object;
    path.PushBack(table);
    // Pushing the first key would shift a relative index, so it is fixed beforehand: -2 with 7
    // values on the stack becomes 6.
    const int absolute = index > 0 ? index : lua_gettop(L) + index + 1;
    lua_pushnil(L);
    while (lua_next(L, absolute))
    {
        const int keyType = lua_type(L, -2);
        if (keyType == LUA_TNUMBER || keyType == LUA_TSTRING)
        {
            // The text of a copy: converting the key in place would confuse the traversal.
            lua_pushvalue(L, -2);
            const char* name = lua_tostring(L, -1);
            // With the key's copy on top, the value sits at -2.
            UIDataValue::SetMember(object, name ? name : "", FromScriptValueAt(L, -2, path));
            lua_pop(L, 1);
        }
        // Leaves the key, from which lua_next goes on. An entry whose key is neither number nor
        // string is skipped.
        lua_pop(L, 1);
    }
    path.Erase(path.Count() - 1);
    return object;
}
}  // namespace

void PushScriptValue(lua_State* L, const UIDataValue* value)
{
    if (!value || !lua_checkstack(L, 3))
    {
        lua_pushnil(L);
        return;
    }
    switch (value->GetKind())
    {
    case UIDataValue::kString:
    {
        const fStringA text = value->GetString();
        lua_pushlstring(L, text.CStr() ? text.CStr() : "", text.Length());
        return;
    }
    case UIDataValue::kFloat:
    case UIDataValue::kNumber:
        lua_pushnumber(L, value->GetFloat());
        return;
    case UIDataValue::kInt:
        lua_pushinteger(L, value->GetInt());
        return;
    case UIDataValue::kUInt:
        lua_pushinteger(L, value->GetUInt());
        return;
    case UIDataValue::kBool:
        lua_pushboolean(L, value->GetBool());
        return;
    case UIDataValue::kArray:
    {
        // Keys are the element numbers' text, not integers: the movies' arrays index from "1".
        const uint32_t count = value->Count();
        // Room is reserved in the hash part because the keys are strings: element 0 lands at "1",
        // and a script indexing with the number 1 finds nothing.
        lua_createtable(L, 0, int(count));
        char key[16];
        for (uint32_t i = 0; i < count; ++i)
        {
            PushScriptValue(L, value->At(i));
            std::snprintf(key, sizeof key, "%u", i + 1);
            lua_setfield(L, -2, key);
        }
        return;
    }
    case UIDataValue::kObject:
    {
        lua_createtable(L, 0, int(value->MemberCount()));
        ArrayPush context{L};
        value->ForEachMember(&PushMemberIntoTable, &context);
        return;
    }
    default:
        lua_pushnil(L);
        return;
    }
}

UIDataValueRef FromScriptValue(lua_State* L, int index)
{
    if (lua_type(L, index) == LUA_TNONE)
        return UIDataValue::CreateNull();
    fArray<const void*> path;
    return FromScriptValueAt(L, index, path);
}
}  // namespace Kestro::UserInterface
