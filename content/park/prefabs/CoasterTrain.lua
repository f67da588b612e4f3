-- A coaster train: the train code makes its cars below it once the component is added.
return {GetRoot = function()
    return {
        Properties = {
            TrackEntity = {Type = "entity"}, TrackedRideEntity = {Type = "entity"},
            NumCars = {Type = "uint32", Default = 0}, StartDistance = {Type = "float", Default = 0},
            Stationary = {Type = "bool", Default = false}, IsTestTrain = {Type = "bool", Default = false},
            TrainPrefabName = {Type = "string", Default = ""}, TrainType = {Type = "string", Default = ""},
        },
        Components = {
            Transform = {},
            TrackedRideTrain = {
                TrackEntity = {__property = "TrackEntity"}, TrackedRideEntity = {__property = "TrackedRideEntity"},
                NumCars = {__property = "NumCars"}, StartDistance = {__property = "StartDistance"},
                Stationary = {__property = "Stationary"}, IsTestTrain = {__property = "IsTestTrain"},
                TrainPrefabName = {__property = "TrainPrefabName"}, TrainType = {__property = "TrainType"},
            },
        },
    }
end}
