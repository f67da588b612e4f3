-- A conifer the park's skirt places on the park's own ground, in the "Woodland" forest with the
-- hills' conifers. A terrain loaded from a save places none of it again, so each tree goes into
-- the park's world saves itself.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            SpeedTree = {ResourceName = "Conifer", ForestName = "Woodland"},
            SpatialSpeedTreeShape = {},
            SpatialDatabase = {ShapeKind = 4, CategoryMask = 4096},
            VoxelTerrainSerialisation = {prefabName = "SkirtConifer"},
        },
    }
end}
