-- The park's camera: high over the plaza's north side, looking down south-west over the plaza's
-- path ring to the gatehouse, the placed pieces in the upper part of the picture (60 degrees, the
-- display's aspect, out to 300 m), drawn into the window as the view
-- "ParkView" with the shadow-casting lights bound. What its culling frustum does not see is culled
-- for drawing. The camera sits on a child: the world places its description's entities at the
-- origin.
return {GetRoot = function()
    return {
        Components = {Transform = {}},
        Children = {
            Camera = {
                Components = {
                    Transform = {Position = vec3_const(75, 30, 160), Rotation = vec3_const(-2.8242, 0.57, 0)},
                    CullingFrustum = {FieldOfView = 60, Aspect = 1.7777778, Near = 0.5, Far = 300},
                    SubsetCull = {Subset = 2},
                    Camera = {ZNear = 0.5, ZFar = 300, FOVY = 60, LightingComplexity = 1, ViewFlag = 1, ViewName = "ParkView"},
                },
            },
        },
    }
end}
