-- A ride's exit gate, 4 m wide: the ride's guest destination's exit and a ride platform join for
-- its queue or exit path, whose path type has no supports: the platform stands on its ride (a
-- loaded ride platform join drops its support name, so a saved park loads as it was).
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
                TypeName = "RidePlatformStandardPath",
                JoinKind = 4,
            }}},
        },
    }
end}
