-- The park's ground: its grid size, how a new terrain is filled, the height source and its
-- resources, and the material names the render side reads.
return {
    Properties = {
        {Name = "gridSize", Type = "int32", Default = 1},
        {Name = "initialFill", Type = "int32", Default = 0},
        {Name = "heightSource", Type = "int32", Default = 0},
        {Name = "heightMapName", Type = "string", Default = ""},
        {Name = "skirtResourceName", Type = "string", Default = ""},
        {Name = "heightSourceParameterA", Type = "float", Default = 0},
        {Name = "heightSourceParameterB", Type = "float", Default = 700},
        {Name = "terrainMaterialNames", Type = "array", Contents = {Type = "string"}},
        {Name = "skirtMaterialNames", Type = "array", Contents = {Type = "string"}},
    },
}
