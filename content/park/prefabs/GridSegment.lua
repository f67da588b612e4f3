-- One walkable layer of one crowd grid cell: the crowd's segments stand at their cell's lower
-- corner at their ground height, and the crowd particles on them ride under their transforms.
return {GetRoot = function()
    return {
        Properties = {Position = {Type = "vector3", Default = vec3_const(0, 0, 0)}},
        Components = {
            Transform = {Position = {__property = "Position"}},
        },
    }
end}
