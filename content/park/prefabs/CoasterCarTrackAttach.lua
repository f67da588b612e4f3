-- The entity a coaster car rides the track by: the train code moves it, the car hangs below it.
return {GetRoot = function()
    return {
        Components = {Transform = {}},
    }
end}
