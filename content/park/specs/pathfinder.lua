-- An entity that can be asked for paths over the graph a MeshPath or PointPath gives it.
return {
    Properties = {
        {Name = "Reserved", Type = "uint8", Default = 0},
    },
    Features = {Provided = {"pathfinder"}},
}
