-- A track section's entity below its Track entity: the rail, segment and station platform are
-- built below it.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            TrackSection = {SectionEntityID = "."},
        },
    }
end}
