-- The park's walkable ground: a path finder over the mesh graph of the ground model. The graph
-- needs the "pathfinder" feature on its entity, so the path finder is added first.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            PathFinder = {},
            MeshPath = {PathFinderEntity = ".", ResourceName = "ParkPathMesh", NodeSpacing = 5},
        },
    }
end}
