-- A point, offset from its entity, around which terrains keep their finest level of detail.
return {
    Properties = {
        {Name = "Offset", Type = "vector3", Default = vec3_const(0, 0, 0)},
    },
}
