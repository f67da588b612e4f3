-- A disc of crowd discomfort that facilities place round their queues and counters while guests
-- stand there; its radius and amount come with the request.
return {GetRoot = function()
    return {
        Properties = {
            Radius = {Type = "float", Default = 0},
            Amount = {Type = "float", Default = 0},
        },
        Components = {
            Transform = {},
            CrowdDiscomfort = {Radius = {__property = "Radius"}, Amount = {__property = "Amount"}},
        },
    }
end}
