-- A measured velocity: the change of the entity's world position between its last two consecutive
-- reported frames. Nothing to set.
return {
    Properties = {
        {Name = "Reserved", Type = "uint8", Default = 0},
    },
}
