-- A point the scene is captured from into the environment maps; one that drives the global
-- capture moves the world's capture targets with it. Its name is not read.
return {
    Properties = {
        {Name = "Name", Type = "string", Default = ""},
        {Name = "DrivesGlobalCapture", Type = "bool", Default = false},
    },
}
