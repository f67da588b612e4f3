-- The park's camera: high north of the plaza (the raised curve and the queue in its view), looking
-- south-west across the plaza to the gatehouse (60 degrees, the display's aspect, out to 300 m),
-- drawn into the window as the view "ParkView" with the shadow-casting lights bound; the park's
-- script makes it the world's main camera, from which the crowd measures its detail. What its
-- culling frustum does not see is culled for drawing. The camera sits on a child: the world places
-- its description's entities at the origin.
return {GetRoot = function()
    return {
        Components = {Transform = {}},
        Children = {
            Camera = {
                Components = {
                    Transform = {Position = vec3_const(75, 30, 200), Rotation = vec3_const(-2.8242, 0.2007, 0)},
                    CullingFrustum = {FieldOfView = 60, Aspect = 1.7777778, Near = 0.5, Far = 300},
                    SubsetCull = {Subset = 2},
                    Camera = {ZNear = 0.5, ZFar = 300, FOVY = 60, LightingComplexity = 1, ViewFlag = 1, ViewName = "ParkView"},
                },
            },
        },
    }
end}
