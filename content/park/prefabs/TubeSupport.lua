-- A tube support under an elevated path part or track: the support component builds the
-- structure down to the ground from it out of the support set its "SupportType" names.
return {GetRoot = function()
    return {
        Properties = {
            SupportType = {Type = "string"},
            Curvature = {Type = "vector3", Default = vec3_const(0, 0, 0)},
        },
        Components = {
            Transform = {},
            TubeSupport = {SupportType = {__property = "SupportType"}, Curvature = {__property = "Curvature"}},
        },
    }
end}
