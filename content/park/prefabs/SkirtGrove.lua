-- The broadleaf grove the park's skirt places beside the park's paths, in the default forest. A
-- terrain loaded from a save places none of it again, so each tree goes into the park's world
-- saves itself.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            SpeedTree = {ResourceName = "Broadleaf"},
            SpatialSpeedTreeShape = {},
            SpatialDatabase = {ShapeKind = 4, CategoryMask = 4096},
            VoxelTerrainSerialisation = {prefabName = "SkirtGrove"},
        },
    }
end}
