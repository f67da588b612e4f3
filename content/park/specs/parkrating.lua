-- Points an entity adds to the park rating.
return {
    Properties = {
        {Name = "RatingPoints", Type = "uint32", Default = 0},
    },
}
