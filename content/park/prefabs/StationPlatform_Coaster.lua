-- The coaster station's platform at the station's far end; the ride's gates stand by it.
return {GetRoot = function()
    return {
        Components = {Transform = {}},
    }
end}
