-- A convex hull shape of the spatial database: its points in the entity's space.
return {
    Properties = {
        {Name = "Points", Type = "array", Contents = {Type = "vector3"}},
    },
}
