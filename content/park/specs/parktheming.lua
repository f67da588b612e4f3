-- Themes an entity spreads over the square of the given radius around it, each with its weight.
return {
    Properties = {
        {Name = "PrimaryTheme", Type = "string", Default = ""},
        {Name = "SecondaryTheme", Type = "string", Default = ""},
        {Name = "Radius", Type = "float", Default = 0},
        {Name = "PrimaryWeight", Type = "uint8", Default = 0},
        {Name = "SecondaryWeight", Type = "uint8", Default = 0},
    },
}
