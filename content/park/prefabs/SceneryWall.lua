-- A wall piece of the park's building: its entity stands where its placement part puts it.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
        },
    }
end}
