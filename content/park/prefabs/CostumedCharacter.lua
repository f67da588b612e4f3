-- A costumed character ("VodiZovavar", "ZudoziDira" and "RaradAdev" are each this prefab): made at
-- the park's entrance by the staff spawner, with the guest group it gave the character.
return {GetRoot = function()
    return {
        Properties = {
            GroupID = {Type = "int64", Default = 0},
        },
        Components = {
            Transform = {},
        },
    }
end}
