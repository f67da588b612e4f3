-- The prop of a guest's cap, made as a child of the head it sits on.
return {GetRoot = function()
    return {
        Components = {Transform = {}},
    }
end}
