-- A wander point on the east of the path ring, a crowd goal of its own.
return {GetRoot = function()
    return {
        Properties = {Position = {Type = "vector3", Default = vec3_const(70, 0, 120)}},
        Components = {
            Transform = {Position = {__property = "Position"}},
            CrowdGoal = {},
            GuestWanderPoint = {},
        },
    }
end}
