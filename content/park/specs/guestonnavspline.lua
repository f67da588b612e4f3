-- A guest walking a station's routes: the place it walks to or from, its walking speed, where it
-- stands relative to its route's end, and the route it starts on (0 none, 1 in, 2 out).
return {
    Properties = {
        {Name = "SeatID", Type = "uint64", Default = 0},
        {Name = "Unused", Type = "uint32", Default = 0},
        {Name = "WalkSpeed", Type = "float", Default = 0},
        {Name = "Layout", Type = "vector3", Default = vec3_const(0, 0, 0)},
        {Name = "RouteType", Type = "int32", Default = 0},
    },
}
