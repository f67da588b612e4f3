-- A scenery prop that keeps the list of props touching its box: the box's half extents, its grid
-- alignment style (0 edges, 1 corners, 2 middle, 3 none) and whether changes of its neighbours
-- are passed on (to its wall).
return {
    Properties = {
        {Name = "HalfExtents", Type = "vector3", Default = vec3_const(0.5, 0.5, 0.5)},
        {Name = "GridAlignmentStyle", Type = "uint8", Default = 0},
        {Name = "NotifiesNeighbourChanges", Type = "uint8", Default = 0},
    },
}
