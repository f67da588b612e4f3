-- The items a guest carries and wears (no values: the slots start empty).
return {
    Properties = {
        {Name = "Unused", Type = "uint8", Default = 0},
    },
}
