-- The park's viewpoint: a render-subset culling frustum high over the plaza's north side, looking
-- south-west across the plaza to the gatehouse (60 degrees, 16:9, out to 300 m). What it does not
-- see is culled for drawing. The frustum sits on a child: the world places its description's
-- entities at the origin.
return {GetRoot = function()
    return {
        Components = {Transform = {}},
        Children = {
            Frustum = {
                Components = {
                    Transform = {Position = vec3_const(75, 30, 160), Rotation = vec3_const(-2.8242, 0.2007, 0)},
                    CullingFrustum = {FieldOfView = 60, Aspect = 1.7777778, Near = 0.5, Far = 300},
                    SubsetCull = {Subset = 2},
                },
            },
        },
    }
end}
