-- An arch over a path of the park's building (it carries a path join part): its entity stands where its placement part puts it.
-- Its join shape runs under the arch, 2 m wide, and names the standard path resource, whose
-- material the join part takes instead of a facility join's default.
-- The render side culls it by a sphere round the arch.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            BoundingVolume = {Centre = vec3_const(0, 1.5, 0), Radius = 2.5},
            Model = {ModelName = "SceneryArch"},
            PathJoinPart = {Shapes = {{
                EndPositions = {vec3_const(0, 0, -1.5), vec3_const(0, 0, 1.5)},
                EndDirections = {vec3_const(0, 0, -1), vec3_const(0, 0, 1)},
                EndWidths = {2, 2},
                Outline = {vec3_const(-1.5, 0, -1), vec3_const(1.5, 0, -1), vec3_const(1.5, 0, 1), vec3_const(-1.5, 0, 1)},
                TypeName = "StandardPath",
                JoinKind = 2,
            }}},
        },
    }
end}
