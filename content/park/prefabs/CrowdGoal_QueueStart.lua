-- The crowd goal at the start of a ride queue: guests head for the span between its two offsets
-- (half the queue's width each side) and join the ride whose root the attraction property names.
-- Each queue start is a goal group of its own.
return {GetRoot = function()
    return {
        Properties = {
            AttractionLocalRoot = {Type = "entity"},
            StartPositionOffset = {Type = "vector3"},
            EndPositionOffset = {Type = "vector3"},
        },
        Components = {
            Transform = {},
            CrowdGoal = {
                StartPositionOffset = {__property = "StartPositionOffset"},
                EndPositionOffset = {__property = "EndPositionOffset"},
            },
        },
    }
end}
