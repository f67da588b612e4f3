-- A tube support under an elevated path part: the rides' support component builds the structure
-- down to the ground from it (its "SupportType" names the support resource's type).
return {GetRoot = function()
    return {
        Properties = {SupportType = {Type = "string"}},
        Components = {Transform = {}},
    }
end}
