-- The park's sign beside the entrance: a board on the park's block model that shows the "Sign"
-- movie (the park's name) through the interface's movie textures.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            BoundingVolume = {Centre = vec3_const(0, 1, 0), Radius = 1.5},
            Model = {ModelName = "SceneryBlock"},
            ModelUITexture = {ControllerName = "Sign"},
        },
    }
end}
