-- Marks a guest that is saved with the park; it carries no values of its own.
return {
    Properties = {
        {Name = "Reserved", Type = "uint8", Default = 0},
    },
}
