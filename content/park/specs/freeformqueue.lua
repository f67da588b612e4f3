-- A queue of rows and lanes in front of a facility: groups wait in it for their turn; the queue
-- end is where newcomers join, the placement entity where the first row stands.
return {
    Properties = {
        {Name = "Rows", Type = "uint8", Default = 0},
        {Name = "Lanes", Type = "uint8", Default = 0},
        {Name = "QueueEndEntity", Type = "entity"},
        {Name = "PlacementEntity", Type = "entity"},
    },
}
