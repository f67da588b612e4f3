/*
 * Derives a normal map and a material mask from a skirt's height field. Make checks the
 * dimensions, then visits the cells row by row and asks CellWeights and CellNormal for each texel.
 * Both rest on the same height differences, since CellWeights calls CellNormal to get the
 * steepness. No state is kept between calls, and the two cell functions do no range checks, so i
 * and j must lie inside the field.
 */
#include "tools/kestro_archive/VoxelSkirtTextures.h"

#include <algorithm>
#include <cmath>

namespace VoxelSkirtTextures
{
namespace
{
float SkirtHeightAt(const VoxelSkirtDescription& skirt, uint64_t i, uint64_t j)
{
    return skirt.heights[j * skirt.width + i];
}

// Height change per metre along one axis at cell c of n.
float SkirtSlope(float before, float after, uint64_t c, uint64_t n, float cell)
{
    // Counts the neighbours that exist: two cells inside the field, one at an edge, none when n is
    // 1, which yields slope 0. At cell 0 with heights 10 and 11 and 2 m cells, the slope is 1 / 2
    // = 0.5.
    const float span = float((c + 1 < n ? 1 : 0) + (c > 0 ? 1 : 0)) * cell;
    return span > 0.0f ? (after - before) / span : 0.0f;
}

uint8_t SkirtUnitByte(float v) { return uint8_t(std::lround(std::min(1.0f, std::max(0.0f, v)) * 255.0f)); }
} // namespace

void CellNormal(const VoxelSkirtDescription& skirt, uint64_t i, uint64_t j, float out[3])
{
    const uint64_t i0 = i > 0 ? i - 1 : i, i1 = i + 1 < skirt.width ? i + 1 : i;
    const uint64_t j0 = j > 0 ? j - 1 : j, j1 = j + 1 < skirt.depth ? j + 1 : j;
    const float dx = SkirtSlope(SkirtHeightAt(skirt, i0, j), SkirtHeightAt(skirt, i1, j), i, skirt.width, skirt.cellSize);
    const float dz = SkirtSlope(SkirtHeightAt(skirt, i, j0), SkirtHeightAt(skirt, i, j1), j, skirt.depth, skirt.cellSize);
    // The constant 1 keeps the length at 1 or more, so the divisions are defined and flat ground
    // gives (0, 1, 0).
    const float length = std::sqrt(dx * dx + 1.0f + dz * dz);
    out[0] = -dx / length;
    out[1] = 1.0f / length;
    out[2] = -dz / length;
}

void CellWeights(const VoxelSkirtDescription& skirt, uint64_t i, uint64_t j, float out[3])
{
    // Cell centres about the field's centre, as the heights are made.
    const float x = (float(i) + 0.5f) * skirt.cellSize - float(skirt.width) * skirt.cellSize * 0.5f;
    const float z = (float(j) + 0.5f) * skirt.cellSize - float(skirt.depth) * skirt.cellSize * 0.5f;
    float shore = 0.0f;
    for (const VoxelSkirtDescription::RadiusList& list : skirt.radiusLists)
        for (const VoxelSkirtDescription::Point& p : list.points)
        {
            const float d = std::hypot(x - p.x, z - p.z);
            // Here p.w acts as the circle's radius. With radius 10, cell size 2 and distance 11
            // the weight is (10 + 2 - 11) / 2 = 0.5. Taking the maximum keeps overlapping circles
            // from adding up past 1.
            shore = std::max(shore, std::min(1.0f, std::max(0.0f, (p.w + skirt.cellSize - d) / skirt.cellSize)));
        }
    float n[3];
    CellNormal(skirt, i, j, n);
    // Dividing by the y component cancels the normalisation and gives back the slope in height per
    // metre.
    const float slope = n[1] > 0.0f ? std::sqrt(n[0] * n[0] + n[2] * n[2]) / n[1] : 1e9f;
    // A slope of 0.25 gives (0.25 - 0.15) / 0.2 = 0.5. If the shore is 0.5, rock becomes 0.25 and
    // grass gets the other 0.25.
    const float rock = std::min(1.0f, std::max(0.0f, (slope - kRockSlope) / kRockRamp)) * (1.0f - shore);
    out[0] = 1.0f - shore - rock;
    out[1] = rock;
    out[2] = shore;
}

std::vector<TextureContentWriter::Texture> Make(const VoxelSkirtDescription& skirt, const std::string& skirtName)
{
    // The limit also keeps the sizes within the uint16_t casts below, and the height count must
    // match because the cells are read unchecked.
    if (skirt.width == 0 || skirt.depth == 0 || skirt.width > 16384 || skirt.depth > 16384 ||
        skirt.heights.size() != skirt.width * skirt.depth)
        return {};
    TextureContentWriter::Texture mask, normals;
    mask.name = skirtName + "_MaterialMask";
    normals.name = skirtName + "_Normals";
    for (TextureContentWriter::Texture* t : {&mask, &normals})
    {
        t->format = 35;  // R8G8B8A8un_In32
        t->levels = {{uint16_t(skirt.width), uint16_t(skirt.depth), 1}};
        t->data.assign(1, std::vector<uint8_t>(skirt.width * skirt.depth * 4));
    }
    for (uint64_t j = 0; j < skirt.depth; ++j)
        for (uint64_t i = 0; i < skirt.width; ++i)
        {
            float w[3], n[3];
            CellWeights(skirt, i, j, w);
            CellNormal(skirt, i, j, n);
            uint8_t* m = &mask.data[0][(j * skirt.width + i) * 4];
            uint8_t* v = &normals.data[0][(j * skirt.width + i) * 4];
            for (int c = 0; c < 3; ++c)
            {
                m[c] = SkirtUnitByte(w[c]);
                // Flat ground is stored as 128, 255, 128.
                v[c] = SkirtUnitByte(n[c] * 0.5f + 0.5f);
            }
            m[3] = v[3] = 255;
        }
    return {mask, normals};
}
} // namespace VoxelSkirtTextures
