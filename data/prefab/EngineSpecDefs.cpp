// The engine's own SpecDef tables.
#include "data/prefab/EngineSpecDefs.h"

// Each chunk lists its component's properties with their types and names the one feature it
// provides. The transform's fields carry defaults, while a name may be left out.
const char kTransformSpecDefSource[] = R"(return {
    Properties = {
        {Name = "Position", Type = "vector3", Default = vec3_const(0, 0, 0)},
        {Name = "Rotation", Type = "vector3", Default = vec3_const(0, 0, 0)},
        {Name = "UseTransform", Type = "bool", Default = true},
    },
    Features = {Provided = {"transform"}},
})";

const char kEntityNameSpecDefSource[] = R"(return {
    Properties = {
        {Name = "Name", Type = "string", Optional = true},
    },
    Features = {Provided = {"name"}},
})";
