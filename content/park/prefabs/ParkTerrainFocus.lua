-- The view the park's terrain refines around: a camera position above the park's middle.
return {GetRoot = function()
    return {
        Components = {
            Transform = {Position = vec3_const(20, 10, -30)},
            VoxelTerrainLODFocus = {Offset = vec3_const(0, 0, 0)},
        },
    }
end}
