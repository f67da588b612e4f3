-- A train on a coaster's track: the track and ride it runs on, its number of cars, where it starts
-- (metres back from the station's end), whether it stands still or is a test train, and its prefab
-- and train type names. The train provides the feature its cars' motion analysis waits for.
return {
    Properties = {
        {Name = "TrackEntity", Type = "entity", Optional = true},
        {Name = "TrackedRideEntity", Type = "entity", Optional = true},
        {Name = "NumCars", Type = "uint32", Default = 0},
        {Name = "StartDistance", Type = "float", Default = 0},
        {Name = "Stationary", Type = "bool", Default = false},
        {Name = "IsTestTrain", Type = "bool", Default = false},
        {Name = "TrainPrefabName", Type = "string", Default = ""},
        {Name = "TrainType", Type = "string", Default = ""},
    },
    Features = {Provided = {"trackedridetrainres"}},
}
