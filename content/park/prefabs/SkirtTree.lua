-- Scenery the park's skirt places on the country around the park: conifers of the forest
-- "Woodland", their trunks in the spatial database.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            SpeedTree = {ResourceName = "Conifer", ForestName = "Woodland"},
            SpatialSpeedTreeShape = {},
            SpatialDatabase = {ShapeKind = 4, CategoryMask = 4096},
        },
    }
end}
