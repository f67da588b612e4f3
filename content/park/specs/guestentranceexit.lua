-- Where guests come into the park and leave it: an entity may be both.
return {
    Properties = {
        {Name = "Entrance", Type = "uint8", Default = 0},
        {Name = "Exit", Type = "uint8", Default = 0},
    },
}
