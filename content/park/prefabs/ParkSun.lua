-- The park's sun: a warm directional light from the west-north-west, 45 degrees up, that casts
-- shadows (complexity 1). From the park's camera, which looks south-west, it lights the pieces'
-- roofs and north faces and leaves their east faces in shade. The light sits on a child: the world places its description's entities at the
-- origin, unturned, and the light shines along its entity's forward axis.
return {GetRoot = function()
    return {
        Components = {Transform = {}},
        Children = {
            Sun = {
                Components = {
                    Transform = {Rotation = vec3_const(2.0944, 0.7854, 0)},
                    Light = {Red = 1, Green = 0.95, Blue = 0.85, Intensity = 1.5, Complexity = 2, LightType = 0},
                },
            },
        },
    }
end}
