-- The entity's tree: the tree model it resolves in the world's resources, the forest it stands in
-- (none: the default forest) and its model scale.
return {
    Properties = {
        {Name = "ResourceName", Type = "string"},
        {Name = "ForestName", Type = "string", Optional = true},
        {Name = "Scale", Type = "float", Default = 1},
    },
}
