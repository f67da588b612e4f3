-- The round base the carousel stands on.
return {GetRoot = function()
    return {Components = {Transform = {}}}
end}
