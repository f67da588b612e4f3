-- A box shape of the spatial database: its half extents along the entity's own axes.
return {
    Properties = {
        {Name = "HalfExtents", Type = "vector3", Default = vec3_const(0.5, 0.5, 0.5)},
    },
}
