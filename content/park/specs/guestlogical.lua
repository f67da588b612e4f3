-- Marks a guest whose visuals entity the guest logical manager looks up (no values).
return {
    Properties = {
        {Name = "Unused", Type = "uint8", Default = 0},
    },
}
