-- A place along the paths that wandering guests walk to.
return {
    Properties = {
        {Name = "Reserved", Type = "uint8", Default = 0},
    },
}
