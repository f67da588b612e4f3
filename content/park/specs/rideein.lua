-- A ride's momentary excitement, intensity and nausea, from its destination's base ratings.
return {
    Properties = {
        {Name = "Reserved", Type = "uint8", Default = 0},
    },
}
