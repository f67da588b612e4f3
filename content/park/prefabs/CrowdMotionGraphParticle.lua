-- A crowd particle that carries one guest whose body a motion graph animates.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            CrowdMotionGraphLocomotion = {},
        },
    }
end}
