-- A walking guest group's crowd particle: the crowd moves it over the paths to its goal and the
-- group's members ride under it. Its group type chooses the group's formation.
return {GetRoot = function()
    return {
        Properties = {GroupType = {Type = "int64", Default = 0}},
        Components = {
            Transform = {},
            CrowdLocomotion = {GroupType = {__property = "GroupType"}},
        },
    }
end}
