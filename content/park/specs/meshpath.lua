-- A navigation graph made from a model's triangle meshes, handed to a path finder entity.
return {
    Properties = {
        {Name = "PathFinderEntity", Type = "entity"},
        {Name = "ResourceName", Type = "string"},
        {Name = "SnapMargin", Type = "float", Default = 0},
        {Name = "NodeSpacing", Type = "float", Default = 1},
    },
}
