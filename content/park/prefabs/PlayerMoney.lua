-- The park's money entity; a save's cash comes in through the two properties.
return {GetRoot = function()
    return {
        Properties = {
            InitialCash = {Type = "int64", Default = 20000},
            UnlimitedCash = {Type = "bool", Default = false},
        },
        Components = {
            Money = {InitialCash = {__property = "InitialCash"}, UnlimitedCash = {__property = "UnlimitedCash"}},
        },
    }
end}
