-- A lamp of the park's paths: placed by its transform, lit through the night.
return {GetRoot = function()
    return {
        Properties = {Position = {Type = "vector3", Default = vec3_const(0, 0, 0)}},
        Components = {
            Transform = {Position = {__property = "Position"}},
            NightLighting = {},
        },
    }
end}
