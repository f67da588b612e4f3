-- The park's cash: what it starts with, or no limit at all.
return {
    Properties = {
        {Name = "InitialCash", Type = "int64", Default = 0},
        {Name = "UnlimitedCash", Type = "bool", Default = false},
    },
}
