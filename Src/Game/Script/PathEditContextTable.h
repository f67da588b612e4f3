// The script form of a path type and of a path edit context: the path tools' context table, whose
// value objects ("nLength", "nSteps", ...) answer GetValue/SetValue, read into the engine record
// and written back from it. A method the table lacks raises the script language's own error.
#pragma once

#include "script/vm/Lua.h"

namespace LuaScript
{
struct ArgumentContext;
}

namespace Game::PathsLib
{
class PathType;
struct PathEditContext;
class PathSystem;
} // namespace Game::PathsLib

namespace Game::LuaScript::API
{
class PathEditContextTable
{
public:
    // The path type table at `index` (absolute); anything but a table gives an empty type.
    static PathsLib::PathType ReadPathType(Kestro::Lua::lua_State* L, int index);
    // Fills `record` from the context table at `index`; the caller stores it only once this
    // returned, so a raising value object leaves nothing half stored.
    static void Read(Kestro::Lua::lua_State* L, int index, PathsLib::PathEditContext& record);
    // Read with the table of argument i (a new empty table when it is none).
    static void ReadArgument(const ::LuaScript::ArgumentContext& ctx, int i, PathsLib::PathEditContext& record);
    // Writes the path system's queue context (queue set) or path context into the table.
    static void Write(Kestro::Lua::lua_State* L, int index, const PathsLib::PathSystem& system, bool queue);
};
} // namespace Game::LuaScript::API
