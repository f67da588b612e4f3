-- The park's entrance and exit on the south of the path ring: guests arrive and leave here.
return {GetRoot = function()
    return {
        Properties = {Position = {Type = "vector3", Default = vec3_const(60, 0, 110)}},
        Components = {
            Transform = {Position = {__property = "Position"}},
            CrowdGoal = {},
            GuestEntranceExit = {Entrance = 1, Exit = 1},
        },
    }
end}
