-- The park coaster's track entity, also its ride: its sections are built from the "Coaster" track
-- mesh, whose resources are looked up through its asset package provider. It opens for guests as
-- soon as a train stands at its station; its station is the station section's platform.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            Track = {TrackMesh = "Coaster"},
            UIEntityName = {LiteralName = "Coaster"},
            -- The coaster's ride: its trains are asked for and kept here.
            TrackedRide = {},
            AttractionOpenState = {RequestedState = 2},
            Ride = {},
            GuestOnRideReactionsStatsCollector = {},
        },
    }
end}
