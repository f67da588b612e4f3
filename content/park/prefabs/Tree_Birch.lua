-- A birch tree: its model in the default forest, its trunks in the spatial database.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            SpeedTree = {ResourceName = "Birch"},
            SpatialSpeedTreeShape = {},
            SpatialDatabase = {ShapeKind = 4, CategoryMask = 4096},
        },
    }
end}
