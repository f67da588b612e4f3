-- A riding guest's reactions: the entity that carries its animations (its visuals), the reaction
-- set of the "Default" on-ride animation settings it plays, the ride ratings at which it turns
-- excited, bored, intense or sick, and whether its first neutral reaction blends in.
return {
    Properties = {
        {Name = "AnimationEntity", Type = "uint64", Default = 0},
        {Name = "SetName", Type = "string", Default = "Default"},
        {Name = "ExcitementThreshold", Type = "float", Default = 2.0},
        {Name = "BoredomThreshold", Type = "float", Default = 1.0},
        {Name = "IntensityThreshold", Type = "float", Default = 3.0},
        {Name = "NauseaThreshold", Type = "float", Default = 3.0},
        {Name = "BlendIn", Type = "uint8", Default = 1},
    },
}
