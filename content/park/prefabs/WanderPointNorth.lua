-- A wander point on the north of the path ring, a crowd goal of its own.
return {GetRoot = function()
    return {
        Properties = {Position = {Type = "vector3", Default = vec3_const(60, 0, 130)}},
        Components = {
            Transform = {Position = {__property = "Position"}},
            CrowdGoal = {},
            GuestWanderPoint = {},
        },
    }
end}
