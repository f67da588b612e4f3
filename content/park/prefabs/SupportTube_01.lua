-- The park's tube support set: its entity holds the runtime set that the tube supports naming
-- "SupportTube_01" are built from.
return {GetRoot = function()
    return {Components = {SupportSet = {Name = "SupportTube_01"}}}
end}
