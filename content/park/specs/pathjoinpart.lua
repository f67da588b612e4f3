-- Where paths may join an owner (a ride, facility or entrance): its join shapes, each with its end
-- positions (their count counts for directions and widths too), an outline, guide spline names,
-- the join type's name, its join kind (1 park entrance to 4 ride platform) and whether it draws as
-- a path.
return {
    Properties = {
        {Name = "Shapes", Type = "array", Contents = {Type = "struct", Schema = {Properties = {
            {Name = "EndPositions", Type = "array", Contents = {Type = "vector3"}},
            {Name = "EndDirections", Type = "array", Contents = {Type = "vector3"}},
            {Name = "EndWidths", Type = "array", Contents = {Type = "float"}},
            {Name = "Outline", Type = "array", Contents = {Type = "vector3"}},
            {Name = "SplineNames", Type = "array", Contents = {Type = "string"}},
            {Name = "TypeName", Type = "string", Default = ""},
            {Name = "JoinKind", Type = "uint8", Default = 0},
            {Name = "DrawAsPath", Type = "bool", Default = false},
        }}}},
    },
}
