// The classes of the script machine's own vector2 and vector3 values. Each class table is also the
// metatable of its whole vector type, so every vector reaches the class's functions and constants.
#pragma once

#include "script/host/binding/LuaBinding.h"

namespace LuaScript
{
// Class tags: vectors are script values, never boxes, so the tags hold nothing.
struct Vector2Class;
struct Vector3Class;
} // namespace LuaScript

KESTRO_LUA_CLASS(LuaScript::Vector2Class, "Vector2", nullptr);
KESTRO_LUA_CLASS(LuaScript::Vector3Class, "Vector3", nullptr);
