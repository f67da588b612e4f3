-- The park's physics world; the park's terrain body is added to it when the park is set up.
return {GetRoot = function()
    return {
        Components = {
            PhysicsWorld = {},
        },
    }
end}
