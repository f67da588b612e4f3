-- A section's rail: its two join points (position, heading, slope and bank, twist), the mesh group
-- it is drawn with, the track element it follows (none: the curve between its join points) and its
-- track behaviour flags.
return {
    Properties = {
        {Name = "StartPos", Type = "vector3", Default = vec3_const(0, 0, 0)},
        {Name = "StartYPR", Type = "vector3", Default = vec3_const(0, 0, 0)},
        {Name = "StartTwist", Type = "float", Default = 0},
        {Name = "EndPos", Type = "vector3", Default = vec3_const(0, 0, 0)},
        {Name = "EndYPR", Type = "vector3", Default = vec3_const(0, 0, 0)},
        {Name = "EndTwist", Type = "float", Default = 0},
        {Name = "MeshGroup", Type = "string", Default = "Default"},
        {Name = "ElementName", Type = "string", Default = ""},
        {Name = "ElementScale", Type = "float", Default = 1},
        {Name = "TrackBehaviourFlags", Type = "uint32", Default = 0},
    },
}
