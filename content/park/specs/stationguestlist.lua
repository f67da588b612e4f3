-- The guest list of a ride's station: the path from the station entity to its ride ("" for a flat
-- ride, which is its own station).
return {
    Properties = {
        {Name = "RidePath", Type = "string", Default = ""},
    },
}
