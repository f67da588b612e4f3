-- A coaster's ride entity, which also carries its track: the trains it runs are requested through
-- it and kept with it.
return {
    Properties = {
        {Name = "Flag", Type = "uint8", Default = 0},
    },
}
