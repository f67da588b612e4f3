return {
    Properties = {
        {Name = "Position", Type = "vector3", Default = vec3_const(0, 0, 0)},
        {Name = "Rotation", Type = "vector3", Default = vec3_const(0, 0, 0)},
        {Name = "UseTransform", Type = "bool", Default = true},
    },
    Features = {Provided = {"transform"}},
}
