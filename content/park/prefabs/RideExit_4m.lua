-- A ride's exit gate, 4 m wide: the ride's guest destination's exit and a ride platform join for
-- its queue or exit path.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            RideAccessPoint = {Exit = 1},
            PathJoinPart = {Shapes = {{
                EndPositions = {vec3_const(0, 0, 1)},
                EndDirections = {vec3_const(0, 0, 1)},
                EndWidths = {4},
                Outline = {vec3_const(-2, 0, 0), vec3_const(2, 0, 0), vec3_const(2, 0, 0.5), vec3_const(-2, 0, 0.5)},
                TypeName = "Standard",
                JoinKind = 4,
            }}},
        },
    }
end}
