-- A ride's station: the path from the station entity to its ride ("" for a flat ride, which is
-- its own station) and a flag kept with the station.
return {
    Properties = {
        {Name = "RidePath", Type = "string", Default = ""},
        {Name = "Flag", Type = "uint8", Default = 0},
    },
}
