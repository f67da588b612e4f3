-- The park clock: a 600 s day whose closed hours (21:00 to 09:00) pass in 100 s, and 120 s months (five a day).
-- A save gives the proportions and the opening hours; the durations stay the prefab's.
return {GetRoot = function()
    return {
        Properties = {
            InitialPropThroughDay = {Type = "float", Default = 0.375},
            InitialPropThroughMonth = {Type = "float", Default = 0},
            OpeningPropThroughDay = {Type = "float", Default = 0.375},
            ClosingPropThroughDay = {Type = "float", Default = 0.875},
        },
        Components = {
            ParkTime = {
                DayDuration = 600,
                MonthDuration = 120,
                ClosedDuration = 100,
                InitialPropThroughDay = {__property = "InitialPropThroughDay"},
                InitialPropThroughMonth = {__property = "InitialPropThroughMonth"},
                OpeningPropThroughDay = {__property = "OpeningPropThroughDay"},
                ClosingPropThroughDay = {__property = "ClosingPropThroughDay"},
            },
        },
    }
end}
