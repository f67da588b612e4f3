-- The entity's model: the name it resolves in the world's resources, whether the instance takes
-- materials of its own rather than sharing its model's, and its uniform scale.
return {
    Properties = {
        {Name = "ModelName", Type = "string", Optional = true},
        {Name = "UniqueMaterials", Type = "bool", Default = false},
        {Name = "Scale", Type = "float", Default = 1},
    },
}
