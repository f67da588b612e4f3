-- The park's carousel, a flat ride and its own station: six seats hang from a turning arm; its
-- gates and support base are made by the ride code beside it. Guests reach it through its gates.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            AttractionOpenState = {},
            GuestDestination = {Kind = 1, Accessible = 1, Excitement = 2.1, Intensity = 1.2, Nausea = 0.8,
                                PricePerGuest = 150, ReferencePrice = 150},
            RideStation = {RidePath = ""},
            FlatRide = {},
            Ride = {},
        },
        Children = {
            Arm = {
                Components = {Transform = {Position = vec3_const(0, 3, 0)}},
                Children = {
                    Seat1 = {Components = {Transform = {Position = vec3_const(0, -1.5, 4)}}},
                    Seat2 = {Components = {Transform = {Position = vec3_const(3.4641, -1.5, 2)}}},
                    Seat3 = {Components = {Transform = {Position = vec3_const(3.4641, -1.5, -2)}}},
                    Seat4 = {Components = {Transform = {Position = vec3_const(0, -1.5, -4)}}},
                    Seat5 = {Components = {Transform = {Position = vec3_const(-3.4641, -1.5, -2)}}},
                    Seat6 = {Components = {Transform = {Position = vec3_const(-3.4641, -1.5, 2)}}},
                },
            },
        },
    }
end}
