// Reference names of the specification and prefab resources.
#include "data/spec/SpecResourceNames.h"

namespace
{
// Builds resource reference names by joining a plain name, a colon and a type extension, so "door"
// becomes "door:prefab".
fStringA WithExtension(const fStringA& name, const char* extension)
{
    fStringA result(name.CStr());
    result.AppendCString(":");
    result.AppendCString(extension);
    return result;
}
} // namespace

fStringA MakeSpecDefName(const fStringA& name) { return WithExtension(name, "specdef"); }
fStringA MakePrefabName(const fStringA& name) { return WithExtension(name, "prefab"); }
fStringA MakeEnumNamerName(const fStringA& name) { return WithExtension(name, "enumnamer"); }

ResourceReference MakePrefabReference(const char* name, ResourceProvider* context)
{
    // A null name is replaced before the string is built, so fStringA is not given a null pointer
    // here.
    return ResourceReference(MakePrefabName(fStringA(name ? name : "")), context);
}
