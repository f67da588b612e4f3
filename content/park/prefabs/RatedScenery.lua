-- A piece of scenery that adds its points to the park rating.
return {GetRoot = function()
    return {
        Properties = {RatingPoints = {Type = "uint32", Default = 25}},
        Components = {ParkRating = {RatingPoints = {__property = "RatingPoints"}}},
    }
end}
