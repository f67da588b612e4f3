-- A ride's entrance booth, a path prop whose join shape runs through it, 3 m wide: guests come in
-- from the park at its south end and queue from its north end, so its join is the queue's first
-- part (an entrance booth join named after the queue path resource).
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            PathJoinPart = {Shapes = {{
                EndPositions = {vec3_const(0, 0, -1.5), vec3_const(0, 0, 1.5)},
                EndDirections = {vec3_const(0, 0, -1), vec3_const(0, 0, 1)},
                EndWidths = {3, 3},
                Outline = {vec3_const(-1.5, 0, -1), vec3_const(1.5, 0, -1), vec3_const(1.5, 0, 1), vec3_const(-1.5, 0, 1)},
                TypeName = "QueuePath",
                JoinKind = 3,
            }}},
        },
    }
end}
