-- A guest's ride preferences as its spawn drew them, and the group it belongs to.
return {
    Properties = {
        {Name = "MinRideIntensity", Type = "float", Default = 0},
        {Name = "MaxRideIntensity", Type = "float", Default = 0},
        {Name = "MaxRideNauseaComfortable", Type = "float", Default = 0},
        {Name = "MaxRideNauseaTolerable", Type = "float", Default = 0},
        {Name = "Reserved0", Type = "uint32", Default = 0},
        {Name = "Reserved1", Type = "uint32", Default = 0},
        {Name = "GroupId", Type = "uint32", Default = 0},
    },
}
