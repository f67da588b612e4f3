-- Scenery the park's skirt places where its points fall on the park's own ground. A terrain loaded
-- from a save places none of it again, so each shrub goes into the park's world saves itself.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            VoxelTerrainSerialisation = {prefabName = "SkirtShrub"},
        },
    }
end}
