-- A sphere shape of the spatial database, centred on the entity.
return {
    Properties = {
        {Name = "Radius", Type = "float", Default = 0.5},
    },
}
