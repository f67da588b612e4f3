// The light propagation volumes' constant blocks from the placement and the shadow cascades.
#include "render/post/LightPropagation/LightPropagationConstants.h"

#include "kestro/src/core/kestromath/fRotation.h"
#include "render/core/material/fRenderLighting.h"
#include "render/post/LightPropagation/fRenderLightPropagationVolume.h"
#include "render/views/frCamera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
float LpvDot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// One cascade's scale, offset, minimum and maximum from a cell of this cascade (`cell`, minimum
// corner `m`) into the uvw of cascade j placed with size L and minimum corner n.
void LpvCascadeMap(float cell, const float m[3], float L, const float n[3], uint32_t j, uint32_t r, uint32_t C, float scale[4],
                   float offset[4], float lo[4], float hi[4])
{
    // The cascades share one texture, stacked along z: cascade j of C fills w from j/C to (j +
    // 1)/C. That is why z is divided by C once more than x and y.
    const float fc = float(C), fr = float(r);
    scale[0] = scale[1] = cell / L;
    scale[2] = cell / (L * fc);
    for (uint32_t a = 0; a < 3; ++a)
        offset[a] = (m[a] - n[a]) / L;
    offset[2] = offset[2] / fc + float(j) / fc;
    // Half a source cell moves the result from the cell's corner to its centre, so whole cell
    // indices can be used as input.
    const float half = 0.5f * cell / L;
    offset[0] += half;
    offset[1] += half;
    offset[2] += half / fc;
    // The limits stay half a texel inside cascade j's slab, so linear filtering cannot mix in a
    // neighbouring cascade. With r = 32, C = 4 and j = 1, w runs from 0.25390625 to 0.49609375.
    lo[0] = lo[1] = 0.5f / fr;
    lo[2] = 0.5f / (fr * fc) + float(j) / fc;
    hi[0] = hi[1] = 1.0f - 0.5f / fr;
    hi[2] = float(j + 1) / fc - 0.5f / (fr * fc);
}

// The minimum corner is the centre less half the size: centre 10 and size 32 give -6. `previous`
// switches centre and size together, so a caller must pair the result with the size of the same
// placement.
void LpvMinimum(const fRenderLightPropagationVolume::Cascade& c, bool previous, float out[3])
{
    const float size = previous ? c.previousSize : c.size;
    for (uint32_t a = 0; a < 3; ++a)
        out[a] = (previous ? c.previousCentre[a] : c.centre[a]) - 0.5f * size;
}

// A shadow cascade's orthographic camera reduced to its axes, origin, depth range, scale and
// aspect. The view is 2 / s wide and 2 / (s * a) high in world units.
struct LpvLightCamera
{
    float X[3], Y[3], Z[3], o[3];
    float n, f, s, a;
};

LpvLightCamera LpvCameraOf(const fRenderShadowCascades& block, uint32_t i)
{
    frCamera camera;
    block.ApplyToCamera(i, camera);
    LpvLightCamera c;
    for (uint32_t a = 0; a < 3; ++a)
    {
        c.X[a] = camera.Transform.row[0].f[a];
        c.Y[a] = camera.Transform.row[1].f[a];
        c.Z[a] = camera.Transform.row[2].f[a];
        c.o[a] = camera.Transform.row[3].f[a];
    }
    c.n = camera.ZNear;
    c.f = camera.ZFar;
    c.s = camera.OrthoScale;
    c.a = camera.AspectRatio;
    return c;
}

// The world point of the centre of texel (x, y) of a B x B tile on the light camera's plane.
void LpvTexelPoint(const LpvLightCamera& c, float x, float y, float B, float out[3])
{
    // Texel centres go to -1..1 and are then divided by the scale: with B = 4, x = 0 gives -0.75
    // and x = 3 gives 0.75. The v term has the opposite sign because rows run downwards.
    const float u = ((2.0f * x + 1.0f) / B - 1.0f) / c.s;
    const float v = (1.0f - (2.0f * y + 1.0f) / B) / (c.s * c.a);
    for (uint32_t a = 0; a < 3; ++a)
        out[a] = c.o[a] + c.X[a] * u + c.Y[a] * v;
}
}  // namespace

// Depends on the resolution and the tuning constants alone, not on placement or camera.
LpvGlobals BuildLpvGlobals(uint32_t r)
{
    using T = LpvTuning;
    LpvGlobals g = {};
    g.volumeCascadeResolution = r;
    // Strides that flatten a cell to a list index, x + y * r + z * r * r: cell (1, 2, 3) at r = 32
    // is 3137.
    g.volumeToListHeadY = r;
    g.volumeToListHeadZ = r * r;
    // The factor is the square root of 3, the diagonal of a unit cell.
    g.surfelNormalOffset = T::kSurfelNormalOffset * 1.7320508f;
    // Old and new weights add up to 1 whatever the blend: 0.8 gives 0.9 and 0.1. For a blend from
    // 0 to 1 the old share stays at half or more.
    g.resolveOldAmount = T::kResolveBlend * 0.5f + 0.5f;
    g.resolveNewAmount = (1.0f - T::kResolveBlend) * 0.5f;
    g.injectionOldAmount = T::kInjectionBlend * 0.5f + 0.5f;
    g.injectionNewAmount = (1.0f - T::kInjectionBlend) * 0.5f;
    g.minPrevSpatialSmoothing = g.minNextSpatialSmoothing = T::kSmoothingMin;
    g.maxPrevSpatialSmoothing = g.maxNextSpatialSmoothing = T::kSmoothingMax;
    // The three propagation weights also add up to 1; the transmission divides the next share
    // between its plain and its coverage part. Changing one formula alone would add or lose light.
    g.propagationPrevAmount = (1.0f - T::kPropagationBlend) * 0.5f;
    g.propagationNextAmount = (1.0f - T::kPropagationTransmission) * (T::kPropagationBlend * 0.5f + 0.5f);
    g.propagationNextCoverageAmount = (T::kPropagationBlend * 0.5f + 0.5f) * T::kPropagationTransmission;
    return g;
}

// Builds the maps from cell coordinates of cascade k into last frame's volume and into cascades k
// - 1 and k + 1. A neighbour that does not exist, or a cascade without a size, leaves its scales
// at zero.
LpvVolumeCascadeConstants BuildLpvVolumeCascade(const fRenderLightPropagationVolume& volume, uint32_t k, const float camera[3])
{
    LpvVolumeCascadeConstants out = {};
    const uint32_t r = volume.Resolution(), C = volume.CascadeCount();
    const float fr = float(r), fc = float(C);
    const fRenderLightPropagationVolume::Cascade& c = volume.CascadeAt(k);
    const float cell = c.size / fr;
    float m[3], previous[3];
    LpvMinimum(c, false, m);
    // A previous size of zero means the cascade had no earlier placement. The current one then
    // stands in for it, so the map leads back to the same cell.
    const bool placedBefore = c.previousSize > 0.0f;
    LpvMinimum(c, placedBefore, previous);
    const float P = placedBefore ? c.previousSize : c.size;
    if (cell > 0.0f)
    {
        out.toPreviousVolumeScale[0] = out.toPreviousVolumeScale[1] = cell / P;
        out.toPreviousVolumeScale[2] = cell / (P * fc);
        // The movement between frames as a share of the volume: with cells of 2 and a size of 64,
        // a move by one cell gives 2 / 64, one texel at r = 32.
        for (uint32_t a = 0; a < 3; ++a)
            out.toPreviousVolumeOffset[a] = (m[a] - previous[a]) / P;
        out.toPreviousVolumeOffset[2] = out.toPreviousVolumeOffset[2] / fc + float(k) / fc;
    }
    out.toPreviousVolumeOffset[0] += 0.5f / fr;
    out.toPreviousVolumeOffset[1] += 0.5f / fr;
    out.toPreviousVolumeOffset[2] += 0.5f / (fr * fc);
    out.previousVolumeMin[0] = out.previousVolumeMin[1] = 0.5f / fr;
    out.previousVolumeMin[2] = 0.5f / (fr * fc) + float(k) / fc;
    out.previousVolumeMax[0] = out.previousVolumeMax[1] = 1.0f - 0.5f / fr;
    out.previousVolumeMax[2] = float(k + 1) / fc - 0.5f / (fr * fc);
    // Cascade k - 1 is addressed at last frame's placement when it has one, while k + 1 below uses
    // the current placement. Corner and size must come from the same choice.
    if (k > 0 && cell > 0.0f)
    {
        const fRenderLightPropagationVolume::Cascade& j = volume.CascadeAt(k - 1);
        const bool before = j.previousSize > 0.0f;
        float n[3];
        LpvMinimum(j, before, n);
        LpvCascadeMap(cell, m, before ? j.previousSize : j.size, n, k - 1, r, C, out.toPrevCascadeScale, out.toPrevCascadeOffset,
                      out.prevCascadeMin, out.prevCascadeMax);
    }
    if (k + 1 < C && cell > 0.0f)
    {
        const fRenderLightPropagationVolume::Cascade& j = volume.CascadeAt(k + 1);
        float n[3];
        LpvMinimum(j, false, n);
        LpvCascadeMap(cell, m, j.size, n, k + 1, r, C, out.toNextCascadeScale, out.toNextCascadeOffset, out.nextCascadeMin,
                      out.nextCascadeMax);
    }
    // Cascade k's first z layer in the stacked volume, 64 for k = 2 and r = 32.
    out.volumeCascadeOffset[2] = k * r;
    for (uint32_t a = 0; a < 3 && cell > 0.0f; ++a)
        out.cameraPositionInCascade[a] = (camera[a] - m[a]) / cell;
    const float B0 = volume.CascadeStart(k);
    const float E = volume.Settings().cascadeEndDistances[k];
    using T = LpvTuning;
    // A straight line over distance in cells, kSmoothingMax where cascade k - 1 starts and
    // kSmoothingMin where this one starts. With cells of 2 and starts at 10 and 30 it falls
    // between cells 5 and 15. Equal starts would divide by zero and leave the terms at 0.
    if (k > 0 && cell > 0.0f)
    {
        const float Bm1 = volume.CascadeStart(k - 1);
        if (B0 > Bm1)
        {
            out.prevSmoothingDistanceScale = (T::kSmoothingMin - T::kSmoothingMax) / ((B0 - Bm1) / cell);
            out.prevSmoothingDistanceOffset = T::kSmoothingMax - (Bm1 / cell) * out.prevSmoothingDistanceScale;
        }
    }
    // The opposite ramp, from kSmoothingMin at this cascade's start to kSmoothingMax at its end
    // distance.
    if (cell > 0.0f && E > B0)
    {
        out.nextSmoothingDistanceScale = (T::kSmoothingMax - T::kSmoothingMin) / ((E - B0) / cell);
        out.nextSmoothingDistanceOffset = T::kSmoothingMin - (B0 / cell) * out.nextSmoothingDistanceScale;
    }
    return out;
}

// A quality of 6 or more yields 0 columns, and with that an atlas size of 0 from
// LpvShadowMapSizes.
uint32_t LpvAtlasColumns(uint32_t quality)
{
    static const uint32_t columns[6] = {1, 2, 3, 2, 3, 4};
    return quality < 6 ? columns[quality] : 0u;
}

// A cascade's tile is a quarter of the shadow resolution and the atlas is as many tiles wide as it
// has columns: 2048 at quality 2 gives tiles of 512 and an atlas of 1536.
void LpvShadowMapSizes(uint32_t quality, uint32_t resolution, uint32_t* atlas, uint32_t* cascade)
{
    *atlas = resolution * LpvAtlasColumns(quality) / 4;
    *cascade = resolution / 4;
}

// Places cascade i's B x B tile in an atlas with e tiles per row and maps its texels and depths to
// cascade i - 1. The early returns leave the mapping zero but the UV bounds at the full 0..1.
LpvShadowMapCascadeConstants BuildLpvShadowMapCascade(const fRenderShadowCascades& block, uint32_t i, uint32_t B, uint32_t e)
{
    LpvShadowMapCascadeConstants out = {};
    out.previousUVBounds[2] = out.previousUVBounds[3] = 1.0f;
    if (e == 0)
        return out;
    out.thisCascadeOffset[0] = B * (i % e);
    out.thisCascadeOffset[1] = B * (i / e);
    const LpvLightCamera c = LpvCameraOf(block, i);
    const float range = c.f - c.n;
    const fRenderShadowCascade& cascade = block.cascades[i];
    // The diagonal of a texel four shadow texels wide, matching the quarter-size tiles. It is a
    // world length, so dividing by the depth range turns it into a depth difference.
    const float J = std::sqrt(16.0f * cascade.texelSize[0] * cascade.texelSize[0] + 16.0f * cascade.texelSize[1] * cascade.texelSize[1]);
    if (range != 0.0f && J > 0.0f)
    {
        out.depthFilterScale = range / (LpvTuning::kDepthFilterWidth * J);
        out.previousDepthAcceptOffset = LpvTuning::kPreviousDepthAccept * J / range;
    }
    if (i == 0 || range == 0.0f)
        return out;
    out.prevCascadeOffset[0] = B * ((i - 1) % e);
    out.prevCascadeOffset[1] = B * ((i - 1) / e);
    const LpvLightCamera p = LpvCameraOf(block, i - 1);
    const float fB = float(B);
    float p00[3], q[3], dx[3], dy[3];
    LpvTexelPoint(c, 0.0f, 0.0f, fB, p00);
    LpvTexelPoint(p, 0.0f, 0.0f, fB, q);
    // World steps for one texel to the right and one row down.
    for (uint32_t a = 0; a < 3; ++a)
    {
        dx[a] = c.X[a] * (2.0f / fB) / c.s;
        dy[a] = -c.Y[a] * (2.0f / fB) / (c.s * c.a);
    }
    const float d[3] = {p00[0] - q[0], p00[1] - q[1], p00[2] - q[2]};
    // For texel (x, y), the dot product with (x, y, 1) is the position in the previous tile as a
    // fraction of its width, measured from the centre of its first texel. The halving is there
    // because the projection spans 2 units.
    out.toPreviousU[0] = p.s * LpvDot3(p.X, dx) / 2.0f;
    out.toPreviousU[1] = p.s * LpvDot3(p.X, dy) / 2.0f;
    out.toPreviousU[2] = p.s * LpvDot3(p.X, d) / 2.0f;
    out.toPreviousV[0] = -p.s * p.a * LpvDot3(p.Y, dx) / 2.0f;
    out.toPreviousV[1] = -p.s * p.a * LpvDot3(p.Y, dy) / 2.0f;
    out.toPreviousV[2] = -p.s * p.a * LpvDot3(p.Y, d) / 2.0f;
    const float oo[3] = {c.o[0] - p.o[0], c.o[1] - p.o[1], c.o[2] - p.o[2]};
    // Converts the previous cascade's depth to this one's, with depth 1 at the near plane and 0 at
    // the far one, for cameras facing the same way. From one origin, with ranges 0..100 and
    // 0..200, scale and offset are both 0.5, so depth 0 becomes 0.5.
    out.depthUnpackScale = (p.f - p.n) / range;
    out.depthUnpackOffset = (c.f + LpvDot3(c.Z, oo) - p.f * LpvDot3(c.Z, p.Z)) / range;
    return out;
}

// Fills a texel-to-cell matrix and a surfel area for each shadow cascade, then picks the one to
// start from for volume cascade k. On false, `out` may be partly filled, and its start index of 0
// is no choice.
bool BuildLpvLightToVolume(const fRenderShadowCascades& block, uint32_t n, uint32_t B, const fRenderLightPropagationVolume& volume,
                           uint32_t k, const float direction[3], LpvLightToVolumeConstants* out)
{
    std::memset(out, 0, sizeof *out);
    n = std::min(n, fRenderShadowCascades::kCascades);
    const fRenderLightPropagationVolume::Cascade& cascade = volume.CascadeAt(k);
    const float cell = cascade.size / float(volume.Resolution());
    if (cell <= 0.0f || B == 0)
        return false;
    float m[3];
    LpvMinimum(cascade, false, m);
    float L[3] = {direction[0], direction[1], direction[2]};
    const float length = std::sqrt(LpvDot3(L, L));
    if (length > 0.0f)
        L[0] /= length, L[1] /= length, L[2] /= length;
    else
        L[0] = 0.0f, L[1] = 0.0f, L[2] = 1.0f;
    // Times the squared cell size, this is the area a cell shows to the light: 1 along an axis,
    // about 1.73 along the diagonal.
    const float spread = std::fabs(L[0]) + std::fabs(L[1]) + std::fabs(L[2]);
    // Texel (x, y, depth) to clip space, back to the world and on to cell coordinates.
    fMatrix44 toClip = {{fVector4(2.0f / float(B), 0.0f, 0.0f, 0.0f), fVector4(0.0f, -2.0f / float(B), 0.0f, 0.0f),
                         fVector4(0.0f, 0.0f, 1.0f, 0.0f), fVector4(-1.0f, 1.0f, 0.0f, 1.0f)}};
    const fMatrix44 toCell = {{fVector4(1.0f / cell, 0.0f, 0.0f, 0.0f), fVector4(0.0f, 1.0f / cell, 0.0f, 0.0f),
                               fVector4(0.0f, 0.0f, 1.0f / cell, 0.0f), fVector4(-m[0] / cell, -m[1] / cell, -m[2] / cell, 1.0f)}};
    int32_t choice = -1;
    const float end = volume.Settings().cascadeEndDistances[k];
    for (uint32_t j = 0; j < n; ++j)
    {
        frCamera camera;
        block.ApplyToCamera(j, camera);
        camera.UpdateViewProjection();
        fMatrix44 inverse;
        fMatrix44::Inverse(inverse, camera.ViewProjection);
        // Multiply works in place, so each cascade starts from a fresh copy. Points are row
        // vectors, hence the order texel to clip, clip to world, world to cell.
        fMatrix44 map = toClip;
        map.Multiply(inverse);
        map.Multiply(toCell);
        for (uint32_t row = 0; row < 4; ++row)
            for (uint32_t col = 0; col < 4; ++col)
                out->cascadeToVolumeMatrices[j][row][col] = map.row[row].f[col];
        const fRenderShadowCascade& c = block.cascades[j];
        // The area of a quarter-size texel relative to the cell's face towards the light. Texels
        // of 0.125 and a cell of 1 along an axis give 0.25, which is inside the accepted range
        // below.
        const float area = (4.0f * c.texelSize[0]) * (4.0f * c.texelSize[1]) / (cell * cell * spread);
        out->cascadeSurfelAreas[j][0] = LpvTuning::kSurfelAreaFactor * area;
        // A chosen cascade that reaches this volume cascade's end is kept; one that falls short
        // gives way to a later cascade that fits. With an end of 40, a fitting cascade ending at
        // 20 is replaced by a fitting one ending at 60.
        if (choice >= 0 && block.cascades[choice].endDistance >= end)
            continue;
        if (area > 1.0f / 256.0f && area < 0.5f)
            choice = int32_t(j);
    }
    if (choice < 0)
        return false;
    out->startCascadeIndex = uint32_t(choice);
    return true;
}
