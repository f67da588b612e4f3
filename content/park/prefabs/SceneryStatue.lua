-- A statue of the park's building (a static prop): its entity stands where its placement part puts it.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
        },
    }
end}
