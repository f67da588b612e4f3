-- The kiosk's doorway by the path ring: the crowd goal guests walk to for the kiosk, until the
-- facility's own doorway announces itself.
return {GetRoot = function()
    return {
        Properties = {Position = {Type = "vector3", Default = vec3_const(72, 0, 120)}},
        Components = {
            Transform = {Position = {__property = "Position"}},
            CrowdGoal = {GroupType = "Kiosk"},
        },
    }
end}
