// The value classes' preload entries.
#include "script/host/values/ValueClasses.h"

#include "kestro/src/core/kestromath/fRotation.h"
#include "script/host/values/LuaVector.h"

// Makes the six maths value classes available to a state's require by registering one preload
// module for each class type.
void LuaScript::PreloadValueClasses(lua_State* L)
{
    PreloadModule<Vector2Class>(L);
    PreloadModule<Vector3Class>(L);
    PreloadModule<fTransform>(L);
    PreloadModule<fTransformQ>(L);
    PreloadModule<fRotation>(L);
    PreloadModule<fQuaternion>(L);
}
