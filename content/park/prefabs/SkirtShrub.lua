-- Scenery the park's skirt places on the country around the park.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
        },
    }
end}
