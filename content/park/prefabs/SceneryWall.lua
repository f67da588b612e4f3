-- A wall piece of the park's building, 4 m long and 0.2 m deep: it keeps its touching props and
-- shows one of its nine variants by the walls that join its ends.
-- The render side culls it by a sphere round the whole wall.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            BoundingVolume = {Centre = vec3_const(0, 1, 0), Radius = 2.3},
            Model = {ModelName = "SceneryWall"},
            PropNeighbour = {HalfExtents = vec3_const(2, 1, 0.1), GridAlignmentStyle = 0, NotifiesNeighbourChanges = 1},
            AutoMergeWall = {
                Variants = {
                    {NegativeSide = 0, PositiveSide = 0, Prefab = "SceneryWall_00"},
                    {NegativeSide = 0, PositiveSide = 1, Prefab = "SceneryWall_01"},
                    {NegativeSide = 0, PositiveSide = 2, Prefab = "SceneryWall_02"},
                    {NegativeSide = 1, PositiveSide = 0, Prefab = "SceneryWall_10"},
                    {NegativeSide = 1, PositiveSide = 1, Prefab = "SceneryWall_11"},
                    {NegativeSide = 1, PositiveSide = 2, Prefab = "SceneryWall_12"},
                    {NegativeSide = 2, PositiveSide = 0, Prefab = "SceneryWall_20"},
                    {NegativeSide = 2, PositiveSide = 1, Prefab = "SceneryWall_21"},
                    {NegativeSide = 2, PositiveSide = 2, Prefab = "SceneryWall_22"},
                },
            },
        },
    }
end}
