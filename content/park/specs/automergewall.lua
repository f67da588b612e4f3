-- A wall that shows one of nine variants by what joins its two ends: per variant the state of the
-- negative (left) end and of the positive (right) end (0 nothing, 1 a wall going back, 2 a wall
-- going forward) and the prefab shown.
return {
    Properties = {
        {Name = "Variants", Type = "array", Contents = {Type = "struct", Schema = {Properties = {
            {Name = "NegativeSide", Type = "uint8", Default = 0},
            {Name = "PositiveSide", Type = "uint8", Default = 0},
            {Name = "Prefab", Type = "string", Default = ""},
        }}}},
    },
}
