-- A guest's demographic values as its spawn set them.
return {
    Properties = {
        {Name = "Gender", Type = "uint8", Default = 0},
        {Name = "MotionGraph", Type = "uint8", Default = 0},
        {Name = "Age", Type = "uint8", Default = 0},
        {Name = "Ethnicity", Type = "uint8", Default = 0},
        {Name = "GroupType", Type = "uint8", Default = 0},
        {Name = "GroupPos", Type = "uint8", Default = 0},
        {Name = "VisualsSeed", Type = "uint64", Default = 0},
        {Name = "VoiceActor", Type = "uint8", Default = 0},
    },
}
