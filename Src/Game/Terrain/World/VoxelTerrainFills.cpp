// The fills: bulk boxes for solid ground, edit views for the bands that carry the surface, so each
// edit touches a bounded set of blocks and ends by telling the grid's listeners.
#include "Src/Game/Terrain/World/VoxelTerrainFills.h"

#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelGridView.h"
#include "Src/Game/Terrain/World/VoxelTerrainHeightSource.h"
#include "interface/image/PixelImageRef.h"
#include "kestro/src/core/content/ContentFaults.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/platform/PlatformImageDecode.h"
#include "render/noise/fGradientNoise2D.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

KESTRO_LOG_CHANNEL(g_logTerrainHeightMap, "Terrain");

namespace Game::Terrain
{
VoxelSample TerrainHeightSample(double d)
{
    const double v = std::nearbyint(d * 127.0);
    return VoxelSample(std::clamp(v, -127.0, 127.0));
}

void TerrainFillFlat(VoxelGrid& grid)
{
    const VoxelBox& b = grid.Bounds();
    VoxelBox box = b;
    box.max[1] = std::min(b.max[1], 1);
    if (!box.IsEmpty())
        grid.FillBox(box, 0, -1, TerrainHeightSample(0.0));
}

void TerrainFillNoiseBand(VoxelGrid& grid, uint64_t defaultAttributes)
{
    const VoxelBox& b = grid.Bounds();
    uint32_t state = 1;
    const fGradientNoise2D octaves[4] = {fGradientNoise2D(state, 64.0f, 64.0f, 1.0f),
                                         fGradientNoise2D(state, 32.0f, 32.0f, 0.5f),
                                         fGradientNoise2D(state, 16.0f, 16.0f, 0.25f),
                                         fGradientNoise2D(state, 8.0f, 8.0f, 0.125f)};
    const int32_t y0 = std::max(b.min[1], -10), y1 = std::min(b.max[1], 10);
    if (y0 >= y1)
        return;
    constexpr int32_t kTile = 64;
    for (int32_t tz = b.min[2]; tz < b.max[2]; tz += kTile)
        for (int32_t tx = b.min[0]; tx < b.max[0]; tx += kTile)
        {
            const int32_t ex = std::min(tx + kTile, b.max[0]), ez = std::min(tz + kTile, b.max[2]);
            VoxelBox tile;
            tile.min[0] = tx, tile.min[1] = y0, tile.min[2] = tz;
            tile.max[0] = ex, tile.max[1] = y1, tile.max[2] = ez;
            VoxelEditView edit(grid, tile, defaultAttributes);
            for (int32_t z = tz; z < ez; ++z)
                for (int32_t x = tx; x < ex; ++x)
                {
                    const float n = fGradientNoise2D::SumOctaves(octaves, 4, float(x), float(z));
                    const float t = std::clamp(n * 0.25f + 0.5f, 0.0f, 1.0f) * float(y1 - y0) + float(y0);
                    for (int32_t y = y0; y < y1; ++y)
                    {
                        const int32_t p[3] = {x, y, z};
                        edit.WriteSample(p, TerrainHeightSample(double(float(y) - t)));
                    }
                }
        }
}

void TerrainImportHeightImage(VoxelGrid& grid, const PixelImage& image, uint64_t defaultAttributes)
{
    const VoxelBox& b = grid.Bounds();
    if (b.IsEmpty() || image.PixelCount() == 0)
        return;
    // Each column's height h (3 x 3 red sum / 18, voxels above the grid's bottom) becomes the
    // samples nearest((y - min y - h) x 127): the bulk height-field rebuild stores exactly those
    // along the surface and reads +-127 elsewhere, as the tiled band edits would leave them.
    // Columns the image does not cover stay empty (a height far below the grid).
    const int64_t w = int64_t(image.Width()), h = int64_t(image.Height());
    const uint32_t* pixels = image.Pixels();
    // The red byte (the first in the engine's order) of the pixel, edges repeated outside.
    auto red = [&](int64_t u, int64_t v) {
        return pixels[uint64_t(std::clamp<int64_t>(v, 0, h - 1)) * uint64_t(w) + uint64_t(std::clamp<int64_t>(u, 0, w - 1))] & 0xFFu;
    };
    const int64_t columnsX = int64_t(b.max[0]) - b.min[0], columnsZ = int64_t(b.max[2]) - b.min[2];
    const uint64_t columns = uint64_t(columnsX) * uint64_t(columnsZ);
    float* heights = new (std::nothrow) float[columns];
    uint64_t* attributes = new (std::nothrow) uint64_t[columns];
    // The 3 x 3 sums are separable: each image row's 3-wide sums once (a ring of the three rows
    // a sum reads, edge pixels repeated), then three of those per column.
    const int64_t coveredX = std::min(columnsX, w);
    uint32_t* rowSums = new (std::nothrow) uint32_t[uint64_t(coveredX > 0 ? coveredX : 1) * 3];
    if (heights && attributes && rowSums)
    {
        auto sumRow = [&](int64_t v, uint32_t* out) {
            for (int64_t u = 0; u < coveredX; ++u)
                out[u] = red(u - 1, v) + red(u, v) + red(u + 1, v);
        };
        const float voxel = grid.VoxelSize();
        uint64_t i = 0;
        int64_t ringRow[3] = {-1, -1, -1};  // the clamped image row each ring slot holds
        for (int64_t v = 0; v < columnsZ; ++v)
        {
            const uint32_t* rows[3] = {nullptr, nullptr, nullptr};
            if (v < h)
                for (int64_t dv = -1; dv <= 1; ++dv)
                {
                    const int64_t r = std::clamp<int64_t>(v + dv, 0, h - 1);
                    uint32_t* slot = rowSums + uint64_t(r % 3) * uint64_t(coveredX);
                    if (ringRow[r % 3] != r)
                    {
                        sumRow(r, slot);
                        ringRow[r % 3] = r;
                    }
                    rows[dv + 1] = slot;
                }
            for (int64_t u = 0; u < columnsX; ++u, ++i)
            {
                attributes[i] = defaultAttributes;
                if (u >= w || v >= h)
                {
                    heights[i] = -3.0e38f;
                    continue;
                }
                const uint32_t sum = rows[0][u] + rows[1][u] + rows[2][u];
                heights[i] = (float(b.min[1]) + float(sum) * (1.0f / 18.0f)) * voxel;
            }
        }
        grid.FillFromHeights(heights, attributes, 127.0);
    }
    delete[] heights;
    delete[] attributes;
    delete[] rowSums;
}

bool TerrainHeightMapNameIsSafe(const char* name)
{
    if (!name || !*name || name[0] == '/' || name[0] == '\\')
        return false;
    // Drive-qualified names ("C:...") are absolute on the system the content was made for.
    if (name[1] == ':')
        return false;
    const char* part = name;
    for (const char* p = name;; ++p)
    {
        if (*p == '/' || *p == '\\' || *p == 0)
        {
            if (p - part == 2 && part[0] == '.' && part[1] == '.')
                return false;
            if (*p == 0)
                return true;
            part = p + 1;
        }
    }
}

bool TerrainDecodeImage(const char* path, PixelImageRGBARef& out, const char** why)
{
    PlatformBitmap bitmap;
    if (!PlatformLoadBitmap(path, bitmap, why))
        return false;
    // The decoded file's size is outside input: one too large to hold gives no image.
    PixelImageRGBARef image = PixelImageRGBARef::Create(bitmap.width, bitmap.height, false);
    const bool made = image && image.Get()->PixelCount() > 0;
    if (made)
        PixelImage::ConvertBGRAtoRGBA(image.Get()->Pixels(), bitmap.argb, image.Get()->PixelCount());
    else if (why)
        *why = image ? "the image is empty" : "the image is too large";
    PlatformFreeBitmap(bitmap);
    if (made)
        out.Swap(image);
    return made;
}

bool TerrainImportHeightMap(VoxelGrid& grid, const char* heightMapName, uint64_t defaultAttributes)
{
    if (grid.Bounds().IsEmpty())
        return false;
    if (!TerrainHeightMapNameIsSafe(heightMapName))
    {
        fLogError(g_logTerrainHeightMap, "Terrain", "Height map '%s' refused: the name leaves the height-map folder",
                  heightMapName ? heightMapName : "");
        ContentFaults::Add();
        return false;
    }
    // Content names may use either separator; the host path takes '/'.
    char path[1024] = "./HeightMaps/";
    const size_t prefix = std::strlen(path), length = std::strlen(heightMapName);
    if (prefix + length >= sizeof(path))
    {
        fLogError(g_logTerrainHeightMap, "Terrain", "Height map '%s' refused: the name is too long", heightMapName);
        ContentFaults::Add();
        return false;
    }
    for (size_t i = 0; i <= length; ++i)
        path[prefix + i] = heightMapName[i] == '\\' ? '/' : heightMapName[i];
    PixelImageRGBARef image;
    const char* why = "out of memory";
    if (!TerrainDecodeImage(path, image, &why))
    {
        fLogError(g_logTerrainHeightMap, "Terrain", "Height map '%s' refused: %s", path, why);
        ContentFaults::Add();
        return false;
    }
    TerrainImportHeightImage(grid, *image.Get(), defaultAttributes);
    return true;
}

void TerrainFillFromHeightSource(VoxelGrid& grid, const VoxelTerrainHeightSource& source, uint64_t defaultAttributes)
{
    const VoxelBox& b = grid.Bounds();
    if (b.IsEmpty())
        return;
    const uint64_t columns = uint64_t(b.max[0] - b.min[0]) * uint64_t(b.max[2] - b.min[2]);
    float* heights = new (std::nothrow) float[columns];
    uint64_t* attributes = new (std::nothrow) uint64_t[columns];
    if (heights && attributes)
    {
        const float voxel = grid.VoxelSize();
        uint64_t i = 0;
        for (int32_t z = b.min[2]; z < b.max[2]; ++z)
            for (int32_t x = b.min[0]; x < b.max[0]; ++x, ++i)
            {
                heights[i] = 0.0f;
                source.Sample(float(x) * voxel, float(z) * voxel, &heights[i], nullptr);
                attributes[i] = defaultAttributes;
            }
        grid.FillFromHeights(heights, attributes);
    }
    delete[] heights;
    delete[] attributes;
}
} // namespace Game::Terrain
