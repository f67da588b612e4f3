-- A support set's entity: the name of the "supportset" resource its parts come from.
return {
    Properties = {
        {Name = "Name", Type = "string", Default = ""},
    },
}
