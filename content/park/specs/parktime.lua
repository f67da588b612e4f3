-- The park clock: seconds of a day, a month and the closed hours; proportions through the day and month.
return {
    Properties = {
        {Name = "DayDuration", Type = "float", Default = 600},
        {Name = "MonthDuration", Type = "float", Default = 120},
        {Name = "InitialPropThroughDay", Type = "float", Default = 0.375},
        {Name = "InitialPropThroughMonth", Type = "float", Default = 0},
        {Name = "OpeningPropThroughDay", Type = "float", Default = 0.375},
        {Name = "ClosingPropThroughDay", Type = "float", Default = 0.875},
        {Name = "ClosedDuration", Type = "float", Default = 100},
    },
}
