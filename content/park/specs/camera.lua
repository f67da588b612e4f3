-- A camera looking along the entity's +z: its viewport (normalised device corners, y up), near,
-- far and depth bias, aspect (width over height; times the display's own when UseDisplayAspect),
-- vertical field of view in degrees, its priority among cameras, lighting complexity (non-zero:
-- its view binds the shadow-casting lights), whether its view is drawn into the window, the name
-- its view answers to, and forward-plus lighting.
return {
    Properties = {
        {Name = "Text", Type = "string", Optional = true},
        {Name = "ViewportMin", Type = "vector2", Default = vec2_const(-1, -1)},
        {Name = "ViewportMax", Type = "vector2", Default = vec2_const(1, 1)},
        {Name = "ZNear", Type = "float", Default = 0.5},
        {Name = "ZFar", Type = "float", Default = 1000},
        {Name = "ZBias", Type = "float", Default = 0},
        {Name = "AspectRatio", Type = "float", Default = 1},
        {Name = "FOVY", Type = "float", Default = 60},
        {Name = "Priority", Type = "int32", Default = 0},
        {Name = "LightingComplexity", Type = "int32", Default = 0},
        {Name = "ViewFlag", Type = "uint8", Default = 1},
        {Name = "ViewName", Type = "string", Optional = true},
        {Name = "ViewOption", Type = "uint8", Default = 0},
        {Name = "UseDisplayAspect", Type = "bool", Default = true},
    },
}
