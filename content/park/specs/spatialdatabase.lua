-- An entry of the spatial database: which shape component gives its shape (2: a convex hull) and
-- its category bits (1 path, 256 elevated path). The entry waits for its shape component.
return {
    Features = {Required = {"SpatialDatabaseSource"}},
    Properties = {
        {Name = "ShapeKind", Type = "uint8", Default = 2},
        {Name = "CategoryMask", Type = "uint16", Default = 0},
    },
}
