-- The plaza's fountain: a jet of drops that splash where they fall on the basin's surface, bent by
-- a gusting wind. Its trigger starts it (warmed up) as soon as it is placed.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            BoundingVolume = {Centre = vec3_const(0, 2, 0), Radius = 4},
            Particle = {EffectName = "Fountain"},
            ParticleTrigger = {Delay = 0},
        },
    }
end}
