-- A car of a coaster train taking part in the ride's guest interactions.
return {
    Properties = {
        {Name = "Flag", Type = "uint8", Default = 0},
    },
}
