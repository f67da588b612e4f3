-- The park's carousel, a flat ride and its own station: six seats hang from a turning arm; its
-- gates and support base are made by the ride code beside it. Guests reach it through its gates,
-- board at the six places below the seats and ride the arm, whose motion the riders feel.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            UIEntityName = {LiteralName = "Carousel"},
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
            -- The station's walk graph, in the ride's own space: its floor from the gates to the back,
            -- over which each guest's walk is offset sideways from its route to spread the group.
            PathFinder = {},
            MeshPath = {PathFinderEntity = ".", ResourceName = "CarouselFloor", NodeSpacing = 1, SnapMargin = 0.5},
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
