-- The root entity of a ride, flat or tracked: its stations and trains are listed with it.
return {
    Properties = {
        {Name = "Flag", Type = "uint8", Default = 0},
    },
}
