-- Where an entity's resources are looked up: the asset package of its source entity (0: the
-- nearest ancestor with one, else the world's own).
return {
    Properties = {
        {Name = "Source", Type = "uint64", Default = 0},
    },
    Features = {Provided = {"symbolsource"}},
}
