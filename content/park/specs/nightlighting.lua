-- A lamp that the night lighting switches with the park's day: one byte it does not read.
return {
    Properties = {
        {Name = "Reserved", Type = "uint8", Default = 0},
    },
}
