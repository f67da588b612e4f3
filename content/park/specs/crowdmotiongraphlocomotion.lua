-- A crowd particle that carries one motion-graph guest (no values).
return {
    Properties = {
        {Name = "Unused", Type = "uint8", Default = 0},
    },
}
