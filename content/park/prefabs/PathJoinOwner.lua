-- An owner that paths may join: a facility front with one join shape of two ends, 4 m wide.
return {GetRoot = function()
    return {
        Properties = {Position = {Type = "vector3", Default = vec3_const(20, 0, 0)}},
        Components = {
            Transform = {Position = {__property = "Position"}},
            PathJoinPart = {Shapes = {{
                EndPositions = {vec3_const(-2, 0, 0), vec3_const(2, 0, 0)},
                EndDirections = {vec3_const(-1, 0, 0), vec3_const(1, 0, 0)},
                EndWidths = {4, 4},
                Outline = {vec3_const(-2, 0, -2), vec3_const(2, 0, -2), vec3_const(2, 0, 2), vec3_const(-2, 0, 2)},
                TypeName = "Standard",
                JoinKind = 2,
            }}},
        },
    }
end}
