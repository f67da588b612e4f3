-- The park's camera: south of the carousel, about 40 m from the plaza, the carousel and the coaster's
-- station, looking north-north-west across the three to the far wall (60 degrees, the display's
-- aspect, out to 300 m); the park's script makes it the world's main camera, from which the crowd
-- measures its detail. It is drawn into the window as the view "ParkView" with the shadow-casting
-- lights bound and its local lights culled into forward-plus tiles. What its culling frustum does not see is culled for drawing. The camera sits on a
-- child: the world places its description's entities at the origin.
return {GetRoot = function()
    return {
        Components = {Transform = {}},
        Children = {
            Camera = {
                Components = {
                    Transform = {Position = vec3_const(88, -6, 92), Rotation = vec3_const(-0.2094, 0.4, 0)},
                    CullingFrustum = {FieldOfView = 60, Aspect = 1.7777778, Near = 0.5, Far = 300},
                    SubsetCull = {Subset = 2},
                    Camera = {ZNear = 0.5, ZFar = 300, FOVY = 60, LightingComplexity = 2, ViewFlag = 1, ViewName = "ParkView", ViewOption = 1},
                },
            },
        },
    }
end}
