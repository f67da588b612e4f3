-- One hull of a track segment for the physics world (its vertices in the segment's space). The
-- physics body comes with the physics world's convex shapes; until then the entity keeps the hull.
return {GetRoot = function()
    return {
        Properties = {Vertices = {Type = "array", Contents = {Type = "vector3"}}},
        Components = {
            Transform = {},
            TrackSection = {SectionEntityID = "../.."},
        },
    }
end}
