-- One burst of confetti over a ride's entrance booth, the moment the ride opens its queue.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            BoundingVolume = {Centre = vec3_const(0, 1, 0), Radius = 4},
            Particle = {EffectName = "Confetti"},
            ParticleTrigger = {Delay = 0},
        },
    }
end}
