-- A section's rail below its section entity, from the section's join points, mesh group, element
-- and flags (the track code gives them as its properties).
return {GetRoot = function()
    return {
        Properties = {
            StartPos = {Type = "vector3"}, StartYPR = {Type = "vector3"}, StartTwist = {Type = "float"},
            EndPos = {Type = "vector3"}, EndYPR = {Type = "vector3"}, EndTwist = {Type = "float"},
            MeshGroup = {Type = "string"}, ElementName = {Type = "string"}, ElementScale = {Type = "float"},
            TrackBehaviourFlags = {Type = "uint32"},
        },
        Components = {
            Transform = {},
            TrackSection = {SectionEntityID = ".."},
            Rail = {
                StartPos = {__property = "StartPos"}, StartYPR = {__property = "StartYPR"},
                StartTwist = {__property = "StartTwist"}, EndPos = {__property = "EndPos"},
                EndYPR = {__property = "EndYPR"}, EndTwist = {__property = "EndTwist"},
                MeshGroup = {__property = "MeshGroup"}, ElementName = {__property = "ElementName"},
                ElementScale = {__property = "ElementScale"}, TrackBehaviourFlags = {__property = "TrackBehaviourFlags"},
            },
        },
    }
end}
