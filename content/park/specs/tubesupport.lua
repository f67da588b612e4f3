-- A tube support under a carried point: the support set it is built from and the curvature of
-- the carried structure there (towards the centre of its curve; zero under paths).
return {
    Properties = {
        {Name = "SupportType", Type = "string", Default = ""},
        {Name = "Curvature", Type = "vector3", Default = vec3_const(0, 0, 0)},
    },
}
