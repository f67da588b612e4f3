-- Coarse occlusion heights of the terrain on the same entity; no settings of its own.
return {
    Properties = {},
}
