-- A piece of scenery that themes a 20 m square around it: "Pirate" with 200, "Jungle" with 50. The
-- spatial database knows it as a 4 by 6 by 4 m box of scenery (category 2).
return {GetRoot = function()
    return {
        Properties = {Position = {Type = "vector3", Default = vec3_const(0, 0, 0)}},
        Components = {
            Transform = {Position = {__property = "Position"}},
            ParkTheming = {PrimaryTheme = "Pirate", SecondaryTheme = "Jungle", Radius = 10,
                           PrimaryWeight = 200, SecondaryWeight = 50},
            SpatialBox = {HalfExtents = vec3_const(2, 3, 2)},
            SpatialDatabase = {ShapeKind = 0, CategoryMask = 2},
        },
    }
end}
