-- A water surface at the entity's position, drawn in every ordinary view. Its name is not read.
return {
    Properties = {
        {Name = "Name", Type = "string", Default = ""},
    },
}
