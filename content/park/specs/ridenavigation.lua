-- A flat ride's declared boarding places: each place entity with the spots where its guest waits.
return {
    Properties = {
        {Name = "Places", Type = "array", Contents = {Type = "struct", Schema = {Properties = {
            {Name = "Place", Type = "entity"},
            {Name = "Positions", Type = "array", Contents = {Type = "vector3"}},
        }}}},
    },
}
