-- The park coaster's track entity: its sections are built from the "Coaster" track mesh, whose
-- resources are looked up through its asset package provider.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            Track = {TrackMesh = "Coaster"},
        },
    }
end}
