-- A wheel model of a coaster car: whether it spins the other way, and its joint kind.
return {
    Properties = {
        {Name = "Reversed", Type = "uint8", Default = 0},
        {Name = "JointKind", Type = "uint8", Default = 0},
    },
}
