-- The track a loaded coaster falls back to when its save names a track prefab the content does not
-- have: a plain steel track of the "Coaster" mesh that is also its ride, opening for guests once a
-- train stands at its station, as the park's own coaster does.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            Track = {TrackMesh = "Coaster"},
            TrackedRide = {},
            AttractionOpenState = {RequestedState = 2},
            Ride = {},
            GuestOnRideReactionsStatsCollector = {},
        },
    }
end}
