-- The wall variant shown when the left end's state is 0 and the right end's 0 (0 nothing, 1 a
-- wall going back, 2 a wall going forward); it sits on its wall.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
        },
    }
end}
