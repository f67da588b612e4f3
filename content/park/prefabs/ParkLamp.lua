-- A lamp of the park's paths: placed by its transform, its warm point light lit through the night.
-- The spatial database knows it as a half-metre sphere of scenery in the way (categories 2 and 32).
return {GetRoot = function()
    return {
        Properties = {Position = {Type = "vector3", Default = vec3_const(0, 0, 0)}},
        Components = {
            Transform = {Position = {__property = "Position"}},
            BoundingVolume = {Centre = vec3_const(0, 2, 0), Radius = 2.5},
            Light = {Red = 1, Green = 0.8, Blue = 0.55, Intensity = 2, Radius = 8, LightType = 1},
            NightLighting = {},
            SpatialSphere = {Radius = 0.5},
            SpatialDatabase = {ShapeKind = 5, CategoryMask = 34},
        },
    }
end}
