-- A piece of scenery that themes a 20 m square around it: "Pirate" with 200, "Jungle" with 50.
return {GetRoot = function()
    return {
        Properties = {Position = {Type = "vector3", Default = vec3_const(0, 0, 0)}},
        Components = {
            Transform = {Position = {__property = "Position"}},
            ParkTheming = {PrimaryTheme = "Pirate", SecondaryTheme = "Jungle", Radius = 10,
                           PrimaryWeight = 200, SecondaryWeight = 50},
        },
    }
end}
