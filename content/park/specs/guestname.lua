-- A guest's name: the seed its texts are made from.
return {
    Properties = {
        {Name = "NameSeed", Type = "uint64", Default = 0},
    },
}
