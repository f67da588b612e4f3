-- A ride's track: the track mesh definition its sections are built with (its holder is made by
-- the track code before the component arrives).
return {
    Properties = {
        {Name = "TrackMesh", Type = "string", Default = ""},
    },
}
