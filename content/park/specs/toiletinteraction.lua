-- A toilet: how long a visit lasts in seconds (entering to reaching the point outside), how many
-- guests it holds at once, the point inside, the exit door and the point outside the door.
return {
    Properties = {
        {Name = "VisitTime", Type = "float", Default = 0},
        {Name = "Capacity", Type = "uint16", Default = 0},
        {Name = "InsideEntity", Type = "entity"},
        {Name = "ExitDoorEntity", Type = "entity"},
        {Name = "ExitTargetEntity", Type = "entity"},
    },
}
