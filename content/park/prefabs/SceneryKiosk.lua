-- A placed facility piece of the park's building: the placement part says whether it is picked up
-- and whether guests may reach it.
-- The render side culls it by a sphere round the kiosk.
return {GetRoot = function()
    return {
        Properties = {
            PickedUp = {Type = "bool", Default = false},
            IsAccessible = {Type = "bool", Default = true},
        },
        Components = {
            Transform = {},
            BoundingVolume = {Centre = vec3_const(0, 1.5, 0), Radius = 2.5},
            Model = {ModelName = "SceneryKiosk"},
        },
    }
end}
