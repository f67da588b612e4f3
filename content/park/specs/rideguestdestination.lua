-- A ride's guest-destination statistics, read from the "Rides" database by its ride type's key.
return {
    Properties = {
        {Name = "RideKey", Type = "string", Default = ""},
    },
}
