-- One hull of a track segment for the physics world (its vertices in the segment's space). Until
-- the physics world takes convex bodies, the hull is held as a convex shape with no database
-- entry of its own.
return {GetRoot = function()
    return {
        Properties = {Vertices = {Type = "array", Contents = {Type = "vector3"}}},
        Components = {
            Transform = {},
            TrackSection = {SectionEntityID = "../.."},
            SpatialConvexHull = {Points = {__property = "Vertices"}},
        },
    }
end}
