-- The front car of the coaster's "Aethon" train: the shared car body.
return {GetRoot = function()
    return {Prefab = "CoasterCar"}
end}
