-- A box the physics collides with: its half extents along its own axes.
return {
    Properties = {
        {Name = "HalfExtents", Type = "vector3", Default = vec3_const(0.5, 0.5, 0.5)},
    },
}
