-- A piece of scenery that adds its points to the park rating; the spatial database knows it as a
-- 1.5 m sphere of scenery that guests head for (categories 2 and 8).
return {GetRoot = function()
    return {
        Properties = {
            RatingPoints = {Type = "uint32", Default = 25},
            Position = {Type = "vector3", Default = vec3_const(0, 0, 0)},
        },
        Components = {
            Transform = {Position = {__property = "Position"}},
            ParkRating = {RatingPoints = {__property = "RatingPoints"}},
            SpatialSphere = {Radius = 1.5},
            SpatialDatabase = {ShapeKind = 5, CategoryMask = 10},
        },
    }
end}
