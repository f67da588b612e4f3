-- The prop of a guest's drink cup, made as a child of the body part that holds it.
return {GetRoot = function()
    return {
        Components = {Transform = {}},
    }
end}
