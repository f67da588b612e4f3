-- A local grid kept with an entity: three values, a 64-bit value and a flag the placement code
-- copies and keeps.
return {
    Properties = {
        {Name = "Values", Type = "vector3", Default = vec3_const(0, 0, 0)},
        {Name = "Value", Type = "uint64", Default = 0},
        {Name = "Flag", Type = "uint8", Default = 0},
    },
}
