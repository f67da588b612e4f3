-- A disc around the entity that the crowd is told of as an obstacle.
return {
    Properties = {
        {Name = "Radius", Type = "float", Default = 0},
    },
}
