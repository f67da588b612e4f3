-- A placed facility piece of the park's building: the placement part says whether it is picked up
-- and whether guests may reach it.
return {GetRoot = function()
    return {
        Properties = {
            PickedUp = {Type = "bool", Default = false},
            IsAccessible = {Type = "bool", Default = true},
        },
        Components = {
            Transform = {},
        },
    }
end}
