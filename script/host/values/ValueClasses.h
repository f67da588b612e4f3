// The maths value classes as modules of a state.
#pragma once

#include "script/vm/Lua.h"

namespace LuaScript
{
// Puts the preload loaders of Vector2, Vector3, Rotation, Quaternion, Transform and TransformQ
// into package.preload.
void PreloadValueClasses(Kestro::Lua::lua_State* L);
} // namespace LuaScript
