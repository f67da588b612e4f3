-- A flat ride: the ride built from this one prefab, its own station and train.
return {
    Properties = {
        {Name = "Flag", Type = "uint8", Default = 0},
    },
}
