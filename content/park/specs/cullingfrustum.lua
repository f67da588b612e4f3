-- A culling frustum in the entity's transform space, looking along +z: vertical field of view in
-- degrees, aspect (width over height), near and far distances.
return {
    Properties = {
        {Name = "FieldOfView", Type = "float", Default = 60},
        {Name = "Aspect", Type = "float", Default = 1.7777778},
        {Name = "Near", Type = "float", Default = 0.5},
        {Name = "Far", Type = "float", Default = 1000},
    },
}
