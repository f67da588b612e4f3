-- A disc around the entity that crowd particles keep away from, by its amount.
return {
    Properties = {
        {Name = "Radius", Type = "float", Default = 0},
        {Name = "Amount", Type = "float", Default = 0},
    },
}
