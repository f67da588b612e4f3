-- A crowd particle that carries a walking group: the group's type.
return {
    Properties = {
        {Name = "GroupType", Type = "int64", Default = 0},
    },
}
