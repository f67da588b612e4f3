-- A ride seat, a script component: its index among the seats of its ride.
return {
    IsLuaComponent = true,
    Properties = {
        {Name = "Index", Type = "int32", Default = 0},
    },
}
