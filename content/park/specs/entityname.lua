return {
    Properties = {
        {Name = "Name", Type = "string", Optional = true},
    },
    Features = {Provided = {"name"}},
}
