-- An arch over a path of the park's building (it carries a path join part): its entity stands where its placement part puts it.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
        },
    }
end}
