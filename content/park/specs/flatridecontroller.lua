-- A flat ride's controller, a script component: it reports the ride's cabin in at its station.
return {
    IsLuaComponent = true,
    Properties = {},
}
