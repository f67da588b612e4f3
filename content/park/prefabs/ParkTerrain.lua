-- The park's ground: 512 x 256 x 512 voxels of 1 m imported from the build's height map, with the
-- park's skirt resource as its height source; sculpted through its
-- terrain editor, whose previews draw with the edit preview material; it keeps occlusion heights for
-- the renderer. Its grid goes into the park's world saves, and a load re-creates it from this prefab with the saved grid in place of the fill.
return {GetRoot = function()
    return {
        Components = {
            Transform = {},
            TerrainEditor = {materialName = "TerrainEditPreview"},
            VoxelTerrainSerialisation = {prefabName = "ParkTerrain"},
            VoxelTerrainOcclusion = {},
            VoxelTerrain = {
                gridSize = 1,
                initialFill = 2,
                heightSource = 2,
                heightMapName = "ParkTerrain.pgm",
                skirtResourceName = "ParkSkirt",
                heightSourceParameterA = 258,
                heightSourceParameterB = 700,
                terrainMaterialNames = {"Grass", "Rock", "Sand", "Dirt"},
                skirtMaterialNames = {"SkirtGrass"},
            },
        },
    }
end}
