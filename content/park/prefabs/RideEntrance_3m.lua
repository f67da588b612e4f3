-- A ride's entrance gate, 3 m wide: the ride's guest destination's entrance and a ride platform join for
-- its queue or exit path, whose path type has no supports: the platform stands on its ride (a
-- loaded ride platform join drops its support name, so a saved park loads as it was).
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            RideAccessPoint = {Entrance = 1},
            PathJoinPart = {Shapes = {{
                EndPositions = {vec3_const(0, 0, 1)},
                EndDirections = {vec3_const(0, 0, 1)},
                EndWidths = {3},
                Outline = {vec3_const(-1.5, 0, 0), vec3_const(1.5, 0, 0), vec3_const(1.5, 0, 0.5), vec3_const(-1.5, 0, 0.5)},
                TypeName = "RidePlatformQueuePath",
                JoinKind = 4,
            }}},
        },
    }
end}
