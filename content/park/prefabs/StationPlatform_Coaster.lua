-- The coaster station's platform at the station's far end, the train's front there facing on: the
-- ride's station. Its gates stand beside it, its places beside the train's seats (three cars 3 m
-- long, two seats abreast in each), the first n of them in use, n the seats of the ride's trains;
-- the ride is the track entity, the section's parent. Over the platform's far end a shower of
-- sparks with glowing trails goes off every 12 s from 5 s after it is placed.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            -- The gates' parent: the destination guests walk to, by the ride's database ratings.
            GuestDestination = {Kind = 1, Accessible = 1, Excitement = 7.75, Intensity = 6.5, Nausea = 4.2,
                                PricePerGuest = 300, ReferencePrice = 300},
            RideStation = {RidePath = "../.."},
            StationGuestList = {RidePath = "../.."},
            TrackStationLayout = {Places = {
                {Place = "Place1", Positions = {vec3_const(-1.6, 0, -1.5)}},
                {Place = "Place2", Positions = {vec3_const(-1.6, 0, -4.5)}},
                {Place = "Place3", Positions = {vec3_const(-1.6, 0, -7.5)}},
                {Place = "Place4", Positions = {vec3_const(1.6, 0, -1.5)}},
                {Place = "Place5", Positions = {vec3_const(1.6, 0, -4.5)}},
                {Place = "Place6", Positions = {vec3_const(1.6, 0, -7.5)}},
            }},
            -- The station's walk graph, in the platform's own space: its floor from the gates to the
            -- places.
            PathFinder = {},
            MeshPath = {PathFinderEntity = ".", ResourceName = "CoasterStationFloor", NodeSpacing = 1, SnapMargin = 0.5},
            StationNavigation = {RoutesEnabled = 1},
        },
        Children = {
            Place1 = {Components = {Transform = {Position = vec3_const(-1.6, 0, -1.5)}}},
            Place2 = {Components = {Transform = {Position = vec3_const(-1.6, 0, -4.5)}}},
            Place3 = {Components = {Transform = {Position = vec3_const(-1.6, 0, -7.5)}}},
            Place4 = {Components = {Transform = {Position = vec3_const(1.6, 0, -1.5)}}},
            Place5 = {Components = {Transform = {Position = vec3_const(1.6, 0, -4.5)}}},
            Place6 = {Components = {Transform = {Position = vec3_const(1.6, 0, -7.5)}}},
            Sparks = {Components = {
                Transform = {Position = vec3_const(0, 3, -8)},
                BoundingVolume = {Centre = vec3_const(0, 0, 0), Radius = 4},
                Particle = {EffectName = "Sparks"},
                ParticleTrigger = {Delay = 5, Interval = 12},
            }},
        },
    }
end}
