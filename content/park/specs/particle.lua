-- The entity's particle effect: the effect resource it resolves in the entity's package. It starts
-- when something posts it a start (its ParticleTrigger, or a script).
return {
    Properties = {
        {Name = "EffectName", Type = "string"},
    },
}
