-- A guest whose looks the game script builds when it is added (no values).
return {
    Properties = {
        {Name = "Unused", Type = "uint8", Default = 0},
    },
}
