-- Scenery the park's skirt places where its points fall on the park's own ground: birches of the
-- default forest. A terrain loaded from a save places none of it again, so each goes into the
-- park's world saves itself.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            SpeedTree = {ResourceName = "Birch"},
            SpatialSpeedTreeShape = {},
            SpatialDatabase = {ShapeKind = 4, CategoryMask = 4096},
            VoxelTerrainSerialisation = {prefabName = "SkirtShrub"},
        },
    }
end}
