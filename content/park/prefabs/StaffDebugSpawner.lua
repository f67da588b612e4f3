-- The park's costumed-character spawner: while it is in the world the characters come in at the
-- park's entrance, "VodiZovavar" once guests are in.
return {GetRoot = function()
    return {
        Components = {
            StaffDebugSpawner = {},
        },
    }
end}
