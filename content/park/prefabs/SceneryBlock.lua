-- A stackable block of the park's building, 2 m on every side: a grid prop that aligns by its
-- middle, so blocks stand on one another and on other middle-aligned props.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            PropNeighbour = {HalfExtents = vec3_const(1, 1, 1), GridAlignmentStyle = 2, NotifiesNeighbourChanges = 0},
        },
    }
end}
