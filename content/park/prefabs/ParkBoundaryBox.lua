-- One of the six boxes that close the park in (four walls, a roof and a floor): the park bounds
-- give each its centre, rotation (Euler angles) and half size.
return {GetRoot = function()
    return {
        Properties = {
            Position = {Type = "vector3", Default = vec3_const(0, 0, 0)},
            Rotation = {Type = "vector3", Default = vec3_const(0, 0, 0)},
            HalfSize = {Type = "vector3", Default = vec3_const(0.5, 0.5, 0.5)},
        },
        Components = {
            Transform = {Position = {__property = "Position"}, Rotation = {__property = "Rotation"}},
            PhysicsBoxShape = {HalfExtents = {__property = "HalfSize"}},
        },
    }
end}
