-- Something guests may walk to: its crowd goal, what it does to their needs, its ratings and
-- prices, its queue kind (1 a ride queue) and whether it can be reached.
return {
    Properties = {
        {Name = "Reserved", Type = "uint64", Default = 0},
        {Name = "GoalEntity", Type = "entity", Optional = true},
        {Name = "Need0", Type = "float", Default = 0},
        {Name = "Need1", Type = "float", Default = 0},
        {Name = "Need2", Type = "float", Default = 0},
        {Name = "Need3", Type = "float", Default = 0},
        {Name = "Need4", Type = "float", Default = 0},
        {Name = "Need5", Type = "float", Default = 0},
        {Name = "Excitement", Type = "float", Default = 0},
        {Name = "Intensity", Type = "float", Default = 0},
        {Name = "Nausea", Type = "float", Default = 0},
        {Name = "PricePerGuest", Type = "uint32", Default = 0},
        {Name = "ReferencePrice", Type = "uint32", Default = 0},
        {Name = "Extra", Type = "float", Default = 0},
        {Name = "SearchRadius", Type = "float", Default = 0},
        {Name = "Kind", Type = "uint8", Default = 0},
        {Name = "Accessible", Type = "uint8", Default = 0},
    },
}
