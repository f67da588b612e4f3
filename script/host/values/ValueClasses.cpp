// The value classes' preload entries.
#include "script/host/values/ValueClasses.h"

#include "script/host/values/LuaVector.h"

void LuaScript::PreloadValueClasses(lua_State* L)
{
    PreloadModule<Vector2Class>(L);
    PreloadModule<Vector3Class>(L);
}
