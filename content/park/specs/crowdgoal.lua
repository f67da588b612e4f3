-- A place crowd particles walk to: goals naming the same group type share one goal group (none:
-- a group of its own); the goal point is the entity's position plus the offset. The two span
-- offsets are kept with the goal for the guests that join it.
return {
    Properties = {
        {Name = "Reserved", Type = "uint64", Default = 0},
        {Name = "GroupType", Type = "string", Default = ""},
        {Name = "Offset", Type = "vector3", Default = vec3_const(0, 0, 0)},
        {Name = "StartPositionOffset", Type = "vector3", Default = vec3_const(0, 0, 0)},
        {Name = "EndPositionOffset", Type = "vector3", Default = vec3_const(0, 0, 0)},
    },
}
