-- A pond the park's skirt places on the country around the park; its size is the placement's radius.
return {GetRoot = function()
    return {
        Properties = {
            Radius = {Type = "float", Default = 1},
        },
        Components = {
            Transform = {},
        },
    }
end}
