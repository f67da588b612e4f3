-- The park coaster's track entity, also its ride: its sections are built from the "Coaster" track
-- mesh, whose resources are looked up through its asset package provider.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            Track = {TrackMesh = "Coaster"},
            -- The coaster's ride: its trains are asked for and kept here.
            TrackedRide = {},
        },
    }
end}
