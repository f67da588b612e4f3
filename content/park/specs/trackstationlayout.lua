-- A tracked ride station's declared boarding places, in boarding order: each place entity with the
-- spots where its guest waits; the first n are used, n the seats of the ride's trains.
return {
    Properties = {
        {Name = "Places", Type = "array", Contents = {Type = "struct", Schema = {Properties = {
            {Name = "Place", Type = "entity"},
            {Name = "Positions", Type = "array", Contents = {Type = "vector3"}},
        }}}},
    },
}
