-- Marks a terrain whose grid goes into world saves: the prefab that re-creates its entity on load.
return {
    Properties = {
        {Name = "prefabName", Type = "string", Default = ""},
    },
}
