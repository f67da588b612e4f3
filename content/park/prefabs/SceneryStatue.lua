-- A statue of the park's building (a static prop): its entity stands where its placement part puts it.
-- The render side culls it by a sphere round the statue.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            BoundingVolume = {Centre = vec3_const(0, 1, 0), Radius = 1.5},
            Model = {ModelName = "SceneryStatue"},
        },
    }
end}
