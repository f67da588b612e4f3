-- A section's segment below its section entity: its tube supports and hulls are built below it.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            TrackSection = {SectionEntityID = ".."},
        },
    }
end}
