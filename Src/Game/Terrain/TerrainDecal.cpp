// Release of a terrain decal: storage goes back in the reverse of the order it was built in.
#include "Src/Game/Terrain/TerrainDecal.h"

namespace Game::Terrain
{
namespace
{
template <typename T>
void FreeDecalArray(fArray<T>& a)
{
    a = fArray<T>();
}
} // namespace

void ReleaseTerrainDecal(TerrainDecal* decal)
{
    if (!decal)
        return;
    if (TerrainDecalOutline* outline = decal->outline)
    {
        FreeDecalArray(outline->convexParts);
        FreeDecalArray(outline->indices);
        FreeDecalArray(outline->polygonPoints);
        FreeDecalArray(outline->segments);
        delete outline;
        decal->outline = nullptr;
    }
    FreeDecalArray(decal->pieceTypes);
    delete decal;
}
} // namespace Game::Terrain
