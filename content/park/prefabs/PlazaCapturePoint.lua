-- The plaza's environment capture point, a few metres over the plaza's centre: the park's
-- environment maps are captured from here.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            EnvironmentCapture = {DrivesGlobalCapture = true},
        },
    }
end}
