-- A placed facility piece of the park's building: the placement part says whether it is picked up
-- and whether guests may reach it.
-- The render side culls it by a sphere round the kiosk. Smoke rises from its chimney from the
-- moment it is placed.
return {GetRoot = function()
    return {
        Properties = {
            PickedUp = {Type = "bool", Default = false},
            IsAccessible = {Type = "bool", Default = true},
        },
        Components = {
            Transform = {},
            BoundingVolume = {Centre = vec3_const(0, 1.5, 0), Radius = 2.5},
            Model = {ModelName = "SceneryKiosk"},
        },
        Children = {
            Chimney = {Components = {
                Transform = {Position = vec3_const(0.6, 3.1, -0.6)},
                BoundingVolume = {Centre = vec3_const(0, 2, 0), Radius = 4},
                Particle = {EffectName = "ChimneySmoke"},
                ParticleTrigger = {Delay = 0},
            }},
        },
    }
end}
