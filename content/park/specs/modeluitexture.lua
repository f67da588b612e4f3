-- A movie shown on the entity's model: the interface controller whose movie it is ("UI.Controllers.
-- <name>GUI"); the model's material reads the movie's texture as "pMovieTexture".
return {
    Properties = {
        {Name = "ControllerName", Type = "string", Optional = true},
    },
}
