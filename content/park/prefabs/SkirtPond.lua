-- A pond the park's skirt places on the country around the park; its size is the placement's radius.
-- Its water surface lies at its position and covers the square around the radius.
return {GetRoot = function()
    return {
        Properties = {
            Radius = {Type = "float", Default = 1},
        },
        Components = {
            Transform = {},
            WaterSurface = {Radius = {__property = "Radius"}},
        },
    }
end}
