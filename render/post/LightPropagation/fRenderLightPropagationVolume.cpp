// The volume's cell textures, its cascade placement, its published globals and their binder.
#include "render/post/LightPropagation/fRenderLightPropagationVolume.h"

#include "render/device/f3dBuffer.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dSurface.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/views/frCamera.h"
#include "render/views/system/LightPropagationVolumeParameters.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

// Every slot starts null and a failed step leaves the rest of its slot null, so construction never
// fails outright; Valid() reports it afterwards. The depth may hold several cascades stacked along
// z.
LightPropagationVolumeTextures::LightPropagationVolumeTextures(f3dDevice* device, uint32_t width, uint32_t height, uint32_t depth)
{
    if (!device)
        return;
    // The passes blend over what a cell held: a new volume holds no light.
    const std::vector<uint8_t> zeros(size_t(width) * height * depth * 4, 0);
    // Pitches are in bytes at four bytes a cell: a 32 x 32 slice has rows of 128 bytes and slices
    // of 4096.
    const f3dTextureInitData init = {zeros.data(), width * 4, width * height * 4};
    for (uint32_t i = 0; i < kTextureCount; ++i)
    {
        f3dTexture* t = device->CreateTexture3D(kFormat, uint16_t(width), uint16_t(height), uint16_t(depth), 1,
                                                kf3dTexture_UnorderedAccess | kf3dTexture_ShaderResource);
        if (!t)
            continue;
        if (f3dTextureResource* resource = device->CreateD3DTexture(t, &init))
            t->SetResource(resource);
        // Stored even when no resource could be made, so the destructor still releases the
        // texture; View() then gives null and Valid() fails.
        m_textures[i] = t;
        m_surfaces[i] = t->GetSurface(0);
        if (!m_surfaces[i])
            continue;
        m_colourViews[i] = f3dSurface::CreateUnorderedAccessView(device, m_surfaces[i], kFormat);
        m_packedViews[i] = f3dSurface::CreateUnorderedAccessView(device, m_surfaces[i], kPackedFormat);
    }
}

// Releases in the reverse order of creation. The null tests cover slots that the constructor left
// partly filled.
LightPropagationVolumeTextures::~LightPropagationVolumeTextures()
{
    for (uint32_t i = 0; i < kTextureCount; ++i)
    {
        if (m_packedViews[i])
            m_packedViews[i]->Release();
        if (m_colourViews[i])
            m_colourViews[i]->Release();
        if (m_surfaces[i])
            m_surfaces[i]->Release();
        if (m_textures[i])
            m_textures[i]->Release();
    }
}

// Tests the shader view and not just the texture pointer, since a texture can exist without its
// resource.
bool LightPropagationVolumeTextures::Valid() const
{
    for (uint32_t i = 0; i < kTextureCount; ++i)
        if (!View(i) || !m_colourViews[i] || !m_packedViews[i])
            return false;
    return true;
}

GpuShaderResourceView* LightPropagationVolumeTextures::View(uint32_t i) const
{
    return m_textures[i] && m_textures[i]->Resource() ? m_textures[i]->Resource()->view : nullptr;
}

GpuUnorderedAccessView* LightPropagationVolumeTextures::ColourView(uint32_t i) const
{
    return m_colourViews[i] ? m_colourViews[i]->Platform() : nullptr;
}

GpuUnorderedAccessView* LightPropagationVolumeTextures::PackedView(uint32_t i) const
{
    return m_packedViews[i] ? m_packedViews[i]->Platform() : nullptr;
}

// The cascades share one texture set, stacked along z: resolution 32 with 4 cascades gives 32 x 32
// x 128 cells. m_resolution and m_cascadeCount must stay declared before m_textures, because
// members initialise in declaration order and the texture size is computed from both.
fRenderLightPropagationVolume::fRenderLightPropagationVolume(f3dDevice* device, const LightPropagationVolumeSettings& settings)
    : m_settings(settings),
      m_resolution(ResolutionOf(settings.resolutionCode)),
      m_cascadeCount(CascadesOf(settings.cascadeCode)),
      m_textures(device, m_resolution, m_resolution, m_resolution * m_cascadeCount)
{
}

// Works from the nearest cascade outwards, because each cell size is rounded to a multiple of the
// one before. The old placement moves into the previous fields here, so a second call in one frame
// would lose last frame's placement.
void fRenderLightPropagationVolume::UpdateCascades(const frCamera& culling)
{
    float start = culling.ZNear;
    float step = 0.125f;
    const float r = float(m_resolution);
    for (uint32_t k = 0; k < m_cascadeCount; ++k)
    {
        const float end = m_settings.cascadeEndDistances[k];
        frCamera slice(culling);
        const float diameter = slice.ComputeSliceBoundingRadius(start, end);
        // r - 2 cells span the slice's largest extent: the cascade holds it with a cell to spare on
        // each side, and each cascade's cell is a whole multiple of the finer one's.
        const float cell = std::ceil(diameter / ((r - 2.0f) * step)) * step;
        // With r = 32 and a step of 0.125, an extent of 10 gives ceil(10 / 3.75) * 0.125 = 0.375.
        // An extent of 40 in the next cascade then gives ceil(40 / 11.25) * 0.375 = 1.5, four of
        // the finer cells.
        step = cell;
        slice.ZNear = start;
        slice.ZFar = end;
        // The planes were changed directly on a copy, so all that was derived from the old ones
        // has to be rebuilt before the corners are read.
        slice.DirtyFlags |= frCamera::DirtyAll;
        slice.UpdateFrustum();
        Cascade& c = m_cascades[k];
        for (uint32_t a = 0; a < 3; ++a)
        {
            float lo = slice.FrustumCorners[0].f[a], hi = lo;
            for (const fVector4& corner : slice.FrustumCorners)
                lo = std::min(lo, corner.f[a]), hi = std::max(hi, corner.f[a]);
            const float mid = 0.5f * (lo + hi);
            const float cells = cell > 0.0f ? mid / cell : 0.0f;
            // Must come before the centre is overwritten, as reprojection needs both placements.
            c.previousCentre[a] = c.centre[a];
            // Snaps to the cell grid: a middle of 10 with cells of 0.375 is 26.67 cells, rounded
            // to 27, so the centre is 10.125. From 2^23 upwards a float has no fraction left to
            // round, so the middle is kept as it is.
            c.centre[a] = std::fabs(cells) < 8388608.0f ? std::nearbyint(cells) * cell : mid;
        }
        c.previousSize = c.size;
        c.size = cell * r;
        start = end;
    }
}

// The transforms take positions relative to the given camera, so the offsets carry the camera's
// distance from each cascade centre.
LightPropagationVolumeGlobals fRenderLightPropagationVolume::Globals(const float camera[3]) const
{
    LightPropagationVolumeGlobals g;
    g.intensityScale = m_settings.intensityFactor * m_settings.intensity;
    g.lastCascadeEndDistance = m_settings.cascadeEndDistances[m_cascadeCount - 1];
    const float count = float(m_cascadeCount);
    for (uint32_t k = 0; k < kMaxCascades; ++k)
    {
        if (k >= m_cascadeCount)
        {
            g.cascadeParams[k][0] = g.cascadeParams[k][1] = FLT_MAX;
            continue;
        }
        const Cascade& c = m_cascades[k];
        const float P = c.size;
        // A cascade that was never placed has size 0; its transform stays zero instead of dividing
        // by it.
        if (P > 0.0f)
        {
            g.transformScales[k][0] = g.transformScales[k][1] = 1.0f / P;
            g.transformScales[k][2] = 1.0f / (P * count);
            for (uint32_t a = 0; a < 3; ++a)
                g.transformOffsets[k][a] = (camera[a] - c.centre[a] + 0.5f * P) / P;
            // Squeezes z into the cascade's share of the stacked texture: 0.5 in cascade 2 of 4
            // becomes 0.125 + 0.5 = 0.625.
            g.transformOffsets[k][2] = g.transformOffsets[k][2] / count + float(k) / count;
        }
        const float E = m_settings.cascadeEndDistances[k];
        const float B0 = CascadeStart(k);
        const float S = B0 + (E - B0) * m_settings.fadeStart;
        g.cascadeParams[k][0] = E;
        g.cascadeParams[k][1] = k + 1 == m_cascadeCount ? E : S;
        // Scale and offset of a linear fade over view distance, 1 at S and 0 at E. For a range of
        // 0 to 10 with fadeStart 0.8, S is 8, the scale -0.5 and the offset 5. An empty fade range
        // gives a constant 1.
        g.cascadeParams[k][2] = E > S ? -1.0f / (E - S) : 0.0f;
        g.cascadeParams[k][3] = E > S ? 1.0f + S / (E - S) : 1.0f;
    }
    return g;
}

void fRenderLightPropagationVolumeBinder::Apply(fRenderContext*)
{
    f3dxEffect* effect = m_parameters ? m_parameters->Effect() : nullptr;
    if (!effect || !m_volume || !m_cameraSet)
        return;
    // Camera 0 is the one the offsets are relative to, while the node places the cascades around
    // camera 1.
    const fVector4& p = m_cameraSet->cameras[0].Transform.row[3];
    const float camera[3] = {p.f[0], p.f[1], p.f[2]};
    const LightPropagationVolumeGlobals g = m_volume->Globals(camera);
    using H = LightPropagationVolumeParameters;
    auto write = [&](H::Handle h, const void* value) {
        if (const f3dxEffectParam* param = m_parameters->Parameter(h))
            effect->SetRawValue(param, value);
    };
    write(H::kEnabled, &g.enabled);
    write(H::kIntensityScale, &g.intensityScale);
    write(H::kLastCascadeEndDistance, &g.lastCascadeEndDistance);
    write(H::kTransformScales, g.transformScales);
    write(H::kTransformOffsets, g.transformOffsets);
    write(H::kCascadeParams, g.cascadeParams);
    const H::Handle textures[3] = {H::kColourAndCoverageTexture, H::kNegativeFacesTexture, H::kPositiveFacesTexture};
    for (uint32_t i = 0; i < 3; ++i)
    {
        void* texture = m_volume->Textures().TextureAt(i);
        // A missing parameter or texture is skipped, which leaves the effect's earlier binding in
        // place.
        if (const f3dxEffectParam* param = m_parameters->Parameter(textures[i]); param && texture)
            effect->SetResources(param, &texture, 1);
    }
    ++applied;
}

void fRenderLightPropagationVolumeBinder::Clear(fRenderContext*)
{
    // Needs only the parameters, so the disabled state is written even where Apply returned early
    // for want of a volume or camera set.
    if (m_parameters)
        m_parameters->SetDisabled(m_defaultTexture);
}
