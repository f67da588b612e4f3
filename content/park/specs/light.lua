-- A light of the renderer: its colour (0 to 1; in gamma space unless LinearColour) times its
-- intensity, its complexity (a directional light that is not 0 casts shadows), a value carried to
-- the render side, the radius of a local light, a spot light's cone angle in degrees, and its
-- type: 0 directional, 1 point, 2 spot, 3 tube.
return {
    Properties = {
        {Name = "Red", Type = "float", Default = 1},
        {Name = "Green", Type = "float", Default = 1},
        {Name = "Blue", Type = "float", Default = 1},
        {Name = "Intensity", Type = "float", Default = 1},
        {Name = "LinearColour", Type = "bool", Default = false},
        {Name = "Complexity", Type = "int32", Default = 0},
        {Name = "Extra", Type = "float", Default = 0},
        {Name = "Radius", Type = "float", Default = 10},
        {Name = "ConeAngle", Type = "float", Default = 45},
        {Name = "LightType", Type = "int32", Default = 1},
    },
}
