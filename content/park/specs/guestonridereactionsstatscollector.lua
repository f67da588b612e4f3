-- Counts a ride's reacting riders by mood and in the air.
return {
    Properties = {
        {Name = "Reserved", Type = "uint8", Default = 0},
    },
}
