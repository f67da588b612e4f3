-- The looks of a male child guest: the visuals entity and its five body parts, each a child by name.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            GuestVisual = {},
            GuestInventoryVisuals = {},
        },
        Children = {
            Legs = {Components = {Transform = {Position = vec3_const(0, 0.3, 0)}}},
            Torso = {Components = {Transform = {Position = vec3_const(0, 0.7, 0)}}},
            Head = {Components = {Transform = {Position = vec3_const(0, 1, 0)}}},
            Hair = {Components = {Transform = {Position = vec3_const(0, 1.1, 0)}}},
            Accessory = {Components = {Transform = {Position = vec3_const(0, 0.8, 0)}}},
        },
    }
end}
