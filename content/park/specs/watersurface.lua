-- A water surface at the entity's position, drawn in every ordinary view. Its name is not read; a
-- radius above 0 makes the surface the square of 2 x radius a side around the entity, 0 keeps the
-- surface mesh's own area.
return {
    Properties = {
        {Name = "Name", Type = "string", Default = ""},
        {Name = "Radius", Type = "float", Default = 0},
    },
}
