-- The props of a guest's items on its visuals entity (no values).
return {
    Properties = {
        {Name = "Unused", Type = "uint8", Default = 0},
    },
}
