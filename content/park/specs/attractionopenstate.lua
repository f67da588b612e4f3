-- What the player asked of an attraction when it was made: 0 closed, 1 testing, 2 open.
return {
    Properties = {
        {Name = "RequestedState", Type = "uint8", Default = 0},
    },
}
