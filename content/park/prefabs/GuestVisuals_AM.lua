-- The looks of a male adult guest: the visuals entity and its five body parts, each a child by name.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            GuestVisual = {},
            GuestInventoryVisuals = {},
        },
        Children = {
            Legs = {Components = {Transform = {Position = vec3_const(0, 0.5, 0)}}},
            Torso = {Components = {Transform = {Position = vec3_const(0, 1.1, 0)}}},
            Head = {Components = {Transform = {Position = vec3_const(0, 1.6, 0)}}},
            Hair = {Components = {Transform = {Position = vec3_const(0, 1.7, 0)}}},
            Accessory = {Components = {Transform = {Position = vec3_const(0, 1.2, 0)}}},
        },
    }
end}
