-- A station guests walk through: whether its routes between gates and places are handed out.
return {
    Properties = {
        {Name = "RoutesEnabled", Type = "uint8", Default = 1},
    },
    Features = {Provided = {"stationnavigation"}},
}
