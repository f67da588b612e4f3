-- A sphere in the entity's transform space that the render side culls by: its centre and radius
-- (a negative radius: not known yet, given later).
return {
    Properties = {
        {Name = "Centre", Type = "vector3", Default = vec3_const(0, 0, 0)},
        {Name = "Radius", Type = "float", Default = -1},
    },
}
