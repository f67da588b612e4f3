-- The park's path network; a save's "Paths" data makes its entity from this prefab as well.
return {GetRoot = function()
    return {
        Components = {
            PathSystem = {},
        },
    }
end}
