// Reference names of the specification and prefab resources: the name, a colon and the type's
// extension. The given name is not changed.
#pragma once

#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/strings/fStringA.h"

fStringA MakeSpecDefName(const fStringA& name);
fStringA MakePrefabName(const fStringA& name);
fStringA MakeEnumNamerName(const fStringA& name);
// A reference to the prefab of that name ("name:prefab") resolved in the given context; for game
// code that keeps a prefab by name.
ResourceReference MakePrefabReference(const char* name, ResourceProvider* context);
