-- Starts the entity's particle effect without script: after Delay seconds and then every Interval
-- seconds (0: once); with a source entity, on that entity's "VFXEnable", "VFXDisable" and
-- "VFXToggle" events for the event name (none: the entity's own name) instead.
return {
    Properties = {
        {Name = "Delay", Type = "float", Default = 0},
        {Name = "Interval", Type = "float", Default = 0},
        {Name = "SourceEntity", Type = "entity", Optional = true},
        {Name = "EventName", Type = "string", Optional = true},
    },
}
