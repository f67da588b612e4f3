-- The kiosk's doorway by the path ring: the crowd goal guests walk to for the kiosk, until the
-- facility's own doorway announces itself. The world's own entities are made at the origin (the
-- world's load places them there), so the goal is the child "Doorway", standing on the ground at the
-- ring's east edge (the build's height map puts it at y = -21.11), on the ring's plaza.
return {GetRoot = function()
    return {
        Components = {Transform = {}},
        Children = {
            Doorway = {
                Components = {
                    Transform = {Position = vec3_const(72, -21.11, 120)},
                    CrowdGoal = {GroupType = "Kiosk"},
                },
            },
        },
    }
end}
