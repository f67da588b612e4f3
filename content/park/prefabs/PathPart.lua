-- A committed grounded path part's entity, at the part's centre: its child "SpatialDatabase" is the
-- convex hull entry of the spatial database that stands for the part's first hull (its vertices,
-- relative to the centre, come as "SpatialDatabase/Vertices"); further hulls are entries of child
-- entities of their own. A hit on the child finds the part through its parent.
return {GetRoot = function()
    return {
        Components = {Transform = {}},
        Children = {
            SpatialDatabase = {
                Properties = {Vertices = {Type = "array", Contents = {Type = "vector3"}}},
                Components = {
                    Transform = {},
                    SpatialConvexHull = {Points = {__property = "Vertices"}},
                    SpatialDatabase = {ShapeKind = 2, CategoryMask = 1},
                },
            },
        },
    }
end}
