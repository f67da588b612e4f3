-- A guest's visuals entity: its five body parts are its children by name (no values).
return {
    Properties = {
        {Name = "Unused", Type = "uint8", Default = 0},
    },
}
