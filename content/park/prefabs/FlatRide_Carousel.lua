-- The park's carousel, a flat ride and its own station: six seats hang from a turning arm; its
-- gates and support base are made by the ride code beside it. Guests reach it through its gates,
-- board at the six places below the seats and ride the arm, whose motion the riders feel.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            AttractionOpenState = {},
            GuestDestination = {Kind = 1, Accessible = 1, Excitement = 2.1, Intensity = 1.2, Nausea = 0.8,
                                PricePerGuest = 150, ReferencePrice = 150},
            RideEIN = {},
            GuestOnRideReactionsStatsCollector = {},
            RideGuestDestination = {RideKey = "FlatRide_Carousel"},
            StationGuestList = {RidePath = ""},
            RideNavigation = {Places = {
                {Place = "Arm/Seat1", Positions = {vec3_const(0, 0, 5)}},
                {Place = "Arm/Seat2", Positions = {vec3_const(4.33, 0, 2.5)}},
                {Place = "Arm/Seat3", Positions = {vec3_const(4.33, 0, -2.5)}},
                {Place = "Arm/Seat4", Positions = {vec3_const(0, 0, -5)}},
                {Place = "Arm/Seat5", Positions = {vec3_const(-4.33, 0, -2.5)}},
                {Place = "Arm/Seat6", Positions = {vec3_const(-4.33, 0, 2.5)}},
            }},
            -- The station's walk graph, in the ride's own space: the gates' targets, the six
            -- standing spots and a ring just outside them clear of the arm; every link both ways.
            PathFinder = {},
            PointPath = {PathFinderEntity = ".", Points = {
                    vec3_const(-3, 0, -7), vec3_const(3, 0, -7), vec3_const(0, 0, 5), vec3_const(4.33, 0, 2.5),
                    vec3_const(4.33, 0, -2.5), vec3_const(0, 0, -5), vec3_const(-4.33, 0, -2.5), vec3_const(-4.33, 0, 2.5),
                    vec3_const(0, 0, 6.5), vec3_const(5.629, 0, 3.25), vec3_const(5.629, 0, -3.25), vec3_const(0, 0, -6.5),
                    vec3_const(-5.629, 0, -3.25), vec3_const(-5.629, 0, 3.25),
                }, Links = {
                    {From = 0, To = 11}, {From = 11, To = 0}, {From = 0, To = 12}, {From = 12, To = 0},
                    {From = 1, To = 11}, {From = 11, To = 1}, {From = 1, To = 10}, {From = 10, To = 1},
                    {From = 8, To = 9}, {From = 9, To = 8}, {From = 8, To = 2}, {From = 2, To = 8},
                    {From = 9, To = 10}, {From = 10, To = 9}, {From = 9, To = 3}, {From = 3, To = 9},
                    {From = 10, To = 11}, {From = 11, To = 10}, {From = 10, To = 4}, {From = 4, To = 10},
                    {From = 11, To = 12}, {From = 12, To = 11}, {From = 11, To = 5}, {From = 5, To = 11},
                    {From = 12, To = 13}, {From = 13, To = 12}, {From = 12, To = 6}, {From = 6, To = 12},
                    {From = 13, To = 8}, {From = 8, To = 13}, {From = 13, To = 7}, {From = 7, To = 13},
                }},
            StationNavigation = {RoutesEnabled = 1},
            RideStation = {RidePath = ""},
            FlatRide = {},
            FlatRideController = {},
            Ride = {},
        },
        Children = {
            Arm = {
                Components = {Transform = {Position = vec3_const(0, 3, 0)}, RideMotionAnalysis = {}},
                Children = {
                    Seat1 = {Components = {RideSeat = {Index = 1}, Transform = {Position = vec3_const(0, -1.5, 4)}}},
                    Seat2 = {Components = {RideSeat = {Index = 2}, Transform = {Position = vec3_const(3.4641, -1.5, 2)}}},
                    Seat3 = {Components = {RideSeat = {Index = 3}, Transform = {Position = vec3_const(3.4641, -1.5, -2)}}},
                    Seat4 = {Components = {RideSeat = {Index = 4}, Transform = {Position = vec3_const(0, -1.5, -4)}}},
                    Seat5 = {Components = {RideSeat = {Index = 5}, Transform = {Position = vec3_const(-3.4641, -1.5, -2)}}},
                    Seat6 = {Components = {RideSeat = {Index = 6}, Transform = {Position = vec3_const(-3.4641, -1.5, 2)}}},
                },
            },
        },
    }
end}
