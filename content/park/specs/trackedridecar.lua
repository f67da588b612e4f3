-- A car of a coaster train: its train, its place in it from 0 at the front, its mass in kilograms
-- and the joint kinds of its front and rear bogies (0 holds the car's rotation).
return {
    Properties = {
        {Name = "TrainEntity", Type = "entity", Optional = true},
        {Name = "CarIndexInTrain", Type = "uint32", Default = 0},
        {Name = "Mass", Type = "float", Default = 0},
        {Name = "FrontBogieJointKind", Type = "uint8", Default = 0},
        {Name = "RearBogieJointKind", Type = "uint8", Default = 0},
    },
}
