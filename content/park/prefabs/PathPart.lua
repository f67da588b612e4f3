-- A path spatial entry: the convex hull entry of the spatial database that stands for one hull of a
-- committed path part (its vertices relative to the part's centre).
-- "PathPart" and "ElevatedPathPart" hold a part's first hull, the children its further ones.
return {GetRoot = function()
    return {
        Properties = {Vertices = {Type = "array", Contents = {Type = "vector3"}}},
        Components = {
            Transform = {},
            SpatialConvexHull = {Points = {__property = "Vertices"}},
            SpatialDatabase = {ShapeKind = 2, CategoryMask = 1},
        },
    }
end}
