-- A navigation graph of points and one-way links, handed to a path finder entity. A link's cost
-- is its squared length times its weight.
return {
    Properties = {
        {Name = "PathFinderEntity", Type = "entity"},
        {Name = "Points", Type = "array", Contents = {Type = "vector3"}},
        {Name = "Links", Type = "array", Contents = {Type = "struct", Schema = {Properties = {
            {Name = "From", Type = "uint32", Default = 0},
            {Name = "To", Type = "uint32", Default = 0},
            {Name = "Weight", Type = "float", Default = 1},
        }}}},
    },
}
