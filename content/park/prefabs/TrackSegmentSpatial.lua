-- One hull of a track segment as a spatial database entry of the track category (its vertices in
-- the segment's space); the commit test finds the section through it.
return {GetRoot = function()
    return {
        Properties = {Vertices = {Type = "array", Contents = {Type = "vector3"}}},
        Components = {
            Transform = {},
            TrackSection = {SectionEntityID = "../.."},
            SpatialConvexHull = {Points = {__property = "Vertices"}},
            SpatialDatabase = {ShapeKind = 2, CategoryMask = 16},
        },
    }
end}
