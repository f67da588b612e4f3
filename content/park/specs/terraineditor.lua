-- A terrain's editor: the material that draws the preview of a stroke.
return {
    Properties = {
        {Name = "materialName", Type = "string", Default = ""},
    },
}
