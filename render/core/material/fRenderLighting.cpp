/*
 * Turns the lights, shadows and fog gathered for a pass into effect constants and textures.
 * fRenderLightingConstants looks up the effect's parameters once, fRenderLightingState holds what
 * is to be lit, and the binder's Bind joins the two with the view's camera position and slot.
 * Parameters the effect lacks are skipped, and array writes are limited by the sizes it declares.
 * Shadow transforms and the ground fog height are rebased to the camera, so the shader can work
 * with camera-relative positions.
 */
#include "render/core/material/fRenderLighting.h"

#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/scene/fRenderView.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/views/frCamera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

uint32_t fRenderTemporalPattern::Period() const
{
    // The periods do not rise with kind: kind 2 gives 3, kind 3 gives 2. A kind outside the table
    // gives 1.
    static const uint32_t periods[6] = {1, 2, 3, 2, 3, 4};
    return kind < 6 ? periods[kind] : 1;
}

uint32_t fShadowCascadeCount(uint32_t quality)
{
    // The two highest qualities ask for 6 and 8 cascades, more than one block stores, so code that
    // indexes cascades with this count must clamp it first.
    static const uint32_t counts[6] = {1, 2, 3, 4, 6, 8};
    return quality < 6 ? counts[quality] : 8;
}

// ---- Shadow cascades -------------------------------------------------------------------------

void fRenderShadowCascades::ResetCascades()
{
    for (fRenderShadowCascade& c : cascades)
    {
        std::memset(&c, 0, sizeof c);
        c.slotValue = 2.0f;
        // With x, y and z zero, w = 1 makes the identity rotation.
        c.orientation[3] = 1.0f;
    }
}

void fRenderShadowCascades::Reset()
{
    std::memset(mapSize, 0, sizeof mapSize);
    fade[0] = fade[1] = fadeScaleOffset[0] = fadeScaleOffset[1] = 0.0f;
    viewNear = 0.0f;
    hasReflectiveMaps = 0;
    // Only the pointers are cleared; no map is released here.
    for (fRenderTexture*& m : shadowMaps)
        m = nullptr;
    std::memset(deferredMasks, 0, sizeof deferredMasks);
    deferredFade[0] = 1.0f, deferredFade[1] = deferredFade[2] = deferredFade[3] = 0.0f;
    // Quality 3 stands for four cascades in fShadowCascadeCount, which is as many as a block
    // holds.
    quality = 3;
    resolution = 1024;
    ResetCascades();
}

void fRenderShadowCascades::ApplyToCamera(uint32_t i, frCamera& camera) const
{
    // An index out of range leaves the camera as it was.
    if (i >= kCascades)
        return;
    const fRenderShadowCascade& c = cascades[i];
    const float x = c.orientation[0], y = c.orientation[1], z = c.orientation[2], w = c.orientation[3];
    // Rows 0 and 2 of the rotation matrix of the quaternion; row 1 follows from them below. A
    // quarter turn about y (y = w = 0.7071) gives r0 = (0, 0, -1) and r2 = (1, 0, 0).
    float r0[3] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)};
    float r2[3] = {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)};
    auto normalise = [](float* v) {
        const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // A zero vector is left alone instead of being divided by zero.
        if (l > 0.0f)
            v[0] /= l, v[1] /= l, v[2] /= l;
    };
    normalise(r0);
    normalise(r2);
    // The cross product r2 x r0 keeps the axes right-handed. For the identity, (0, 0, 1) x (1, 0,
    // 0) gives (0, 1, 0).
    const float r1[3] = {r2[1] * r0[2] - r2[2] * r0[1], r2[2] * r0[0] - r2[0] * r0[2], r2[0] * r0[1] - r2[1] * r0[0]};
    camera.Transform.row[0] = fVector4(r0[0], r0[1], r0[2], 0.0f);
    camera.Transform.row[1] = fVector4(r1[0], r1[1], r1[2], 0.0f);
    camera.Transform.row[2] = fVector4(r2[0], r2[1], r2[2], 0.0f);
    // Translation sits in row 3, the row from which Bind reads the camera position.
    camera.Transform.row[3] = fVector4(c.position[0], c.position[1], c.position[2], 1.0f);
    camera.ZNear = c.nearDistance;
    camera.ZFar = c.farDistance;
    camera.AspectRatio = c.aspect;
    // Kind 1 is the shadow cameras' orthographic projection, sized by the cascade's scale; this
    // camera always culls with six planes.
    camera.ProjectionKind = 1;
    camera.OrthoScale = c.projectionScale;
    // The fields were written directly, so the dirty bits are raised by hand; bits that were
    // already set stay set.
    camera.DirtyFlags |= 0xFu;
}

fRenderDirectionalLight::~fRenderDirectionalLight()
{
    // The light forgets its cascade blocks but does not delete them.
    for (fRenderShadowCascades*& s : shadows)
        s = nullptr;
}

// ---- Lighting state --------------------------------------------------------------------------

void fRenderLightingState::SetEnvironmentMap(f3dTexture* texture)
{
    // Taking the new reference first keeps the texture alive when the same one is set again.
    // Passing null just drops the current map.
    if (texture)
        texture->AddRef();
    if (environmentMap)
        environmentMap->Release();
    environmentMap = texture;
}

bool fRenderLightingState::AddDirectionalLight(fRenderDirectionalLight* light)
{
    // A null light or a full list changes nothing and is reported as false.
    if (!light || directionalCount >= kDirectional)
        return false;
    // No reference is taken, so the light has to stay alive until Clear or for as long as this
    // state is bound.
    directional[directionalCount++] = light;
    return true;
}

void fRenderLightingState::Clear()
{
    // The environment map is the one reference released here; the other pointers are simply
    // forgotten.
    SetEnvironmentMap(nullptr);
    ambient = nullptr, shadowBox = nullptr, unread = nullptr, extra = nullptr, groundFog = nullptr, distanceFog = nullptr;
    index = -1;
    // The loops are bounded by the counts, so the counts may be reset only after them.
    for (uint8_t i = 0; i < directionalCount; ++i)
        directional[i] = nullptr;
    for (uint8_t i = 0; i < spotCount; ++i)
        spot[i] = nullptr;
    for (uint8_t i = 0; i < pointCount; ++i)
        point[i] = nullptr;
    directionalCount = spotCount = pointCount = 0;
}

// ---- Constants -------------------------------------------------------------------------------

fRenderLightingConstants::fRenderLightingConstants(f3dDevice* device, f3dxEffect* e) : effect(e)
{
    // Without an effect all lookups give null, and the write helpers below skip null parameters.
    // The effect can therefore leave out features it does not use.
    auto find = [e](const char* name) -> const f3dxEffectParam* { return e ? e->FindParameter(name, true) : nullptr; };
    ambient = find("gAmbientColour");
    hasDir = find("gHasDirectionalLights"), numDir = find("gNumDirectionalLights"), dirDir = find("gDirectionalLightDir");
    dirDiffuse = find("gDirectionalLightDiffuse"), dirSpecular = find("gDirectionalLightSpecular");
    dirIndexMap = find("gDirectionalLightIndexMap");
    numShadows = find("gNumDirectionalShadows"), shadowUs = find("gDirectionalShadowUs"), shadowVs = find("gDirectionalShadowVs");
    shadowDepths = find("gDirectionalShadowDepths"), shadowEnd = find("gDirectionalShadowEndDistances");
    shadowFade = find("gDirectionalShadowFadeData"), shadowMapSizes = find("gDirectionalShadowMapSizes");
    shadowLast = find("gDirectionalShadowLastFrustumDist"), shadowTexture = find("gDirectionalShadowMapTexture");
    shadowMasks = find("gDirectionalShadowDeferredMasks"), shadowDeferredFade = find("gDirectionalShadowDeferredFadeData");
    hasSpot = find("gHasSpotLights"), numSpot = find("gNumSpotLights"), spotPos = find("gSpotLightPos");
    spotDir = find("gSpotLightDir"), spotDiffuse = find("gSpotLightDiffuse"), spotSpecular = find("gSpotLightSpecular");
    spotData = find("gSpotLightData");
    numSpotShadows = find("gNumSpotShadows"), spotShadowTransform = find("gSpotShadowTransform");
    spotShadowViewport = find("gSpotShadowViewport"), spotShadowData = find("gSpotShadowData");
    spotShadowTexture = find("gSpotShadowMapTexture");
    globalShadowTexture = find("gGlobalShadowMapTexture"), globalShadowTransform = find("gGlobalShadowTransform");
    globalShadowScaleOffset = find("gGlobalShadowScaleOffset");
    boxTransform = find("gShadowBoxTransform"), boxData = find("gShadowBoxData"), boxMapSize = find("gShadowBoxMapSize");
    boxEnabled = find("gShadowBoxEnabled"), boxTexture = find("gShadowBoxMapTexture");
    fogEnabled = find("gFogEnabled"), fogData = find("gDistanceFogData0"), fogColour = find("gDistanceFogColour");
    groundColour = find("gGroundFogColour"), groundData = find("gGroundFogData0"), envmap = find("gEnvmapTexture");
    // Element count of the array, or 0 when either parameter is missing, which switches off the
    // whole group of writes. An effect with four light directions but no gHasDirectionalLights
    // thus gets a capacity of 0.
    auto capacity = [](const f3dxEffectParam* first, const f3dxEffectParam* array) -> uint32_t {
        return first && array ? array->count : 0;
    };
    dirCapacity = capacity(hasDir, dirDir);
    shadowCapacity = capacity(numShadows, shadowTexture);
    spotCapacity = capacity(hasSpot, spotPos);
    spotShadowCapacity = capacity(numSpotShadows, spotShadowTransform);
    if (envmap && device)
    {
        defaultEnvironment = device->CreateTextureCube(74, 1, 1, 0);
        // The loop condition also covers a failed creation: with no texture, no face is visited.
        for (uint16_t face = 0; defaultEnvironment && face < 6; ++face)
            if (f3dView* view = defaultEnvironment->GetRenderTargetView(face, 0))
            {
                const f3dLockedRect mapped = view->Lock(1);
                if (mapped.data)
                {
                    // Each face is a single texel of four bytes, all set to zero.
                    std::memset(mapped.data, 0, 4);
                    view->Unlock();
                }
                view->Release();
            }
    }
}

fRenderLightingConstants::~fRenderLightingConstants()
{
    if (defaultEnvironment)
        defaultEnvironment->Release();
}

// ---- The binder ------------------------------------------------------------------------------

namespace
{
// The offset is in bytes. A null effect or parameter makes this a no-op, so callers can write
// optional parameters without testing each one.
void WriteLighting(f3dxEffect* e, const f3dxEffectParam* p, uint32_t offset, const void* v, uint32_t n)
{
    if (e && p)
        e->SetRawBytes(p, offset, v, n);
}
void WriteLightingInt(f3dxEffect* e, const f3dxEffectParam* p, int32_t v) { WriteLighting(e, p, 0, &v, 4); }
void BindLightingTextures(f3dxEffect* e, const f3dxEffectParam* p, f3dTexture* const* textures, uint32_t n)
{
    if (e && p)
        e->SetResources(p, reinterpret_cast<void* const*>(textures), n);
}
} // namespace

fRenderLightingBinder::fRenderLightingBinder(fRenderPipeline* pipeline, fRenderPass* pass, f3dxEffect* effect)
    : fRenderPassBinder(pass)
{
    // An effect passed in wins over the pipeline's global one. With neither, all parameters and
    // capacities are empty and binding writes nothing.
    f3dxEffect* global = effect ? effect
                       : pipeline && pipeline->GlobalState() ? pipeline->GlobalState()->GlobalEffect()
                                                             : nullptr;
    m_constants = new fRenderLightingConstants(pipeline ? pipeline->Device() : nullptr, global);
    m_state = new fRenderLightingState(pipeline ? pipeline->GetPassTable() : nullptr);
}

fRenderLightingBinder::~fRenderLightingBinder()
{
    delete m_constants;
    // The state is reference counted and may outlive the binder, whereas the constants belong to
    // the binder alone.
    m_state->Release();
}

void fRenderLightingBinder::Bind(fRenderContext* context)
{
    fRenderView* view = context ? context->View() : nullptr;
    // Zero-initialised, so without a view the camera position stays at the origin. A view's slot
    // is the index of its lowest set bit: bit value 8 gives slot 3.
    fRenderLightingBindContext c{};
    c.effect = m_constants->effect;
    // A view without a slot (none, or past the 32 slots) takes no light's shadow block: slot 0
    // belongs to another view.
    c.viewSlot = view && view->Bit() ? uint32_t(__builtin_ctz(view->Bit())) : fRenderDirectionalLight::kViewSlots;
    c.fallbackShadow = fallbackShadow;
    if (view)
        for (int i = 0; i < 3; ++i)
            c.cameraPosition[i] = view->camera.Transform.row[3].f[i];
    c.minimumDirectionalLights = minimumDirectionalLights;
    c.fallbackShadowWanted = fallbackShadowWanted;
    BindLighting(c);
}

// Each section runs only if the effect has its leading parameter. When the state lacks the data,
// the section writes a neutral value or an off flag, so that what an earlier bind left behind does
// not stay in force.
void fRenderLightingBinder::BindLighting(const fRenderLightingBindContext& c)
{
    fRenderLightingConstants& k = *m_constants;
    fRenderLightingState& s = *m_state;
    f3dxEffect* e = c.effect;
    const float* P = c.cameraPosition;
    if (k.ambient)
    {
        const float black[3] = {0, 0, 0};
        WriteLighting(e, k.ambient, 0, s.ambient ? s.ambient : black, 12);
    }
    if (k.envmap)
    {
        // The default map takes the place of a missing one, so a map from an earlier bind is not
        // sampled by mistake.
        f3dTexture* t = s.environmentMap ? s.environmentMap : k.defaultEnvironment;
        BindLightingTextures(e, k.envmap, &t, 1);
    }
    BindDirectionalLights(c);
    BindSpotLights();
    if (k.boxTransform)
    {
        if (!s.shadowBox)
            WriteLightingInt(e, k.boxEnabled, 0);
        else
        {
            const fRenderShadowBox& b = *s.shadowBox;
            const float (*R)[4] = b.transform;
            float T[4];
            // Moves the transform's origin to the camera, so it takes camera-relative points. With
            // an identity rotation, no translation and P = (10, 0, 0), T is (10, 0, 0): a point at
            // 2 from the camera maps to 12, its world position.
            for (int j = 0; j < 4; ++j)
                T[j] = R[3][j] + P[0] * R[0][j] + P[1] * R[1][j] + P[2] * R[2][j];
            float rows[4][4];
            // Stored transposed: each output row is one column of the transform, with the rebased
            // translation as its fourth element.
            for (int j = 0; j < 4; ++j)
                rows[j][0] = R[0][j], rows[j][1] = R[1][j], rows[j][2] = R[2][j], rows[j][3] = T[j];
            WriteLighting(e, k.boxTransform, 0, rows, 64);
            // Scale and offset of a linear ramp over the outer part of the range. A fadeRange of
            // 100 gives fadeE = 90 and d = 9, so x / 9 - 10 runs from 0 at 90 to 1 at 99. The
            // range must not be zero, as d is a divisor.
            const float fadeE = 0.9f * b.fadeRange, d = 0.1f * fadeE;
            const float data[4] = {1.0f / d, -fadeE / d, 1.0f, 0.0f};
            WriteLighting(e, k.boxData, 0, data, 16);
            WriteLighting(e, k.boxMapSize, 0, b.mapSize, 16);
            f3dTexture* t = b.map;
            BindLightingTextures(e, k.boxTexture, &t, 1);
            WriteLightingInt(e, k.boxEnabled, 1);
        }
    }
    if (k.groundColour)
    {
        float colour[3] = {0, 0, 0}, data[3] = {0, 0, 0};
        if (s.groundFog)
        {
            std::memcpy(colour, s.groundFog->colour, 12);
            // The height is made relative to the camera: fog at 5 with the camera at 3 is sent as
            // 2. Without ground fog, colour and data are sent as zeros.
            data[0] = s.groundFog->height - P[1], data[1] = s.groundFog->values[0], data[2] = s.groundFog->values[1];
        }
        WriteLighting(e, k.groundColour, 0, colour, 12);
        WriteLighting(e, k.groundData, 0, data, 12);
    }
    if (k.fogEnabled)
    {
        // Clearing the flag is enough here; the old fog data and colour stay in the effect.
        if (!s.distanceFog)
            WriteLightingInt(e, k.fogEnabled, 0);
        else
        {
            WriteLightingInt(e, k.fogEnabled, int32_t(s.distanceFog->enabled));
            WriteLighting(e, k.fogData, 0, s.distanceFog->values, 12);
            WriteLighting(e, k.fogColour, 0, s.distanceFog->colour, 12);
        }
    }
}

// Lights with a usable shadow are put first, so that shadow block b belongs to light b in the
// constant arrays. If only the second of three lights has a shadow, the order becomes 1, 0, 2, and
// those original positions go to the index map.
void fRenderLightingBinder::BindDirectionalLights(const fRenderLightingBindContext& c)
{
    fRenderLightingConstants& k = *m_constants;
    fRenderLightingState& s = *m_state;
    f3dxEffect* e = c.effect;
    const uint32_t n = std::min<uint32_t>(s.directionalCount, fRenderLightingState::kDirectional);
    fRenderDirectionalLight* ordered[fRenderLightingState::kDirectional];
    uint32_t position[fRenderLightingState::kDirectional];
    fRenderShadowCascades* blocks[fRenderLightingState::kDirectional];
    uint32_t count = 0, shadows = 0;
    // A block counts only if its first map has a texture. A viewSlot of kViewSlots fails the range
    // test, so such a view gets no shadows.
    auto shadowOf = [&c](fRenderDirectionalLight* l) -> fRenderShadowCascades* {
        fRenderShadowCascades* b = c.viewSlot < fRenderDirectionalLight::kViewSlots ? l->shadows[c.viewSlot] : nullptr;
        return b && b->shadowMaps[0] && b->shadowMaps[0]->Texture() ? b : nullptr;
    };
    // First pass: shadowed lights, with blocks filled in step with ordered. The second pass
    // appends the rest, so count ends up equal to n.
    for (uint32_t i = 0; i < n; ++i)
        if (fRenderShadowCascades* b = shadowOf(s.directional[i]))
            ordered[count] = s.directional[i], position[count++] = i, blocks[shadows++] = b;
    for (uint32_t i = 0; i < n; ++i)
        if (!shadowOf(s.directional[i]))
            ordered[count] = s.directional[i], position[count++] = i;
    if (k.dirCapacity)
    {
        // Written counts never exceed what the arrays hold.
        const uint32_t m = std::min(std::max(n, c.minimumDirectionalLights), k.dirCapacity);
        // With one light, a minimum of 3 and a capacity of 2, m is 2: the real light and one black
        // filler.
        WriteLightingInt(e, k.hasDir, m ? 1 : 0);
        WriteLightingInt(e, k.numDir, int32_t(m));
        for (uint32_t i = 0; i < m; ++i)
        {
            float dir[4] = {}, diffuse[4] = {}, specular[4] = {};
            int32_t index = 0;
            // Slots beyond the real lights keep their zeros, so padding to the minimum adds no
            // light.
            if (i < count)
            {
                const float* d = ordered[i]->Direction();
                const float* col = ordered[i]->Colour();
                dir[0] = d[0], dir[1] = d[1], dir[2] = d[2];
                diffuse[0] = col[0], diffuse[1] = col[1], diffuse[2] = col[2];
                // The fourth colour component scales the specular colour and leaves the diffuse
                // colour alone.
                specular[0] = col[0] * col[3], specular[1] = col[1] * col[3], specular[2] = col[2] * col[3];
                index = int32_t(position[i]);
            }
            // Vector elements lie 16 bytes apart, while the index map below is packed at 4 bytes
            // per entry.
            WriteLighting(e, k.dirDir, 16 * i, dir, 16);
            WriteLighting(e, k.dirDiffuse, 16 * i, diffuse, 16);
            WriteLighting(e, k.dirSpecular, 16 * i, specular, 16);
            WriteLighting(e, k.dirIndexMap, 4 * i, &index, 4);
        }
    }
    if (!k.shadowCapacity)
        return;
    // Shadowed lights beyond the capacity keep their place among the lights but get no shadow
    // data.
    shadows = std::min(shadows, k.shadowCapacity);
    if (shadows == 0)
    {
        // When wanted, the fallback texture is bound as a single shadow; otherwise the count is
        // zeroed and the textures are unbound.
        if (c.fallbackShadowWanted)
        {
            WriteLightingInt(e, k.numShadows, 1);
            f3dTexture* t = c.fallbackShadow;
            BindLightingTextures(e, k.shadowTexture, &t, 1);
        }
        else
        {
            WriteLightingInt(e, k.numShadows, 0);
            BindLightingTextures(e, k.shadowTexture, nullptr, 0);
        }
        return;
    }
    WriteLightingInt(e, k.numShadows, int32_t(shadows));
    const float* P = c.cameraPosition;
    f3dTexture* textures[fRenderLightingState::kDirectional] = {};
    for (uint32_t b = 0; b < shadows; ++b)
    {
        const fRenderShadowCascades& block = *blocks[b];
        float ends[4] = {};
        for (uint32_t cc = 0; cc < fRenderShadowCascades::kCascades; ++cc)
        {
            const fRenderShadowCascade& cascade = block.cascades[cc];
            // Shifts a plane row so that it takes camera-relative points. The row (1, 0, 0, -4)
            // with P = (10, 0, 0) gets a fourth value of 6; a point at 2 from the camera then
            // gives 8, the same as world x = 12 in the original row.
            auto rebased = [P](const float* row, float* out) {
                out[0] = row[0], out[1] = row[1], out[2] = row[2];
                out[3] = row[0] * P[0] + row[1] * P[1] + row[2] * P[2] + row[3];
            };
            float u[4], v[4], d[4];
            rebased(cascade.u, u), rebased(cascade.v, v), rebased(cascade.depth, d);
            // Four cascades per block: block 1, cascade 2 is element 6, at byte 96.
            const uint32_t element = 4 * b + cc;
            WriteLighting(e, k.shadowUs, 16 * element, u, 16);
            WriteLighting(e, k.shadowVs, 16 * element, v, 16);
            WriteLighting(e, k.shadowDepths, 16 * element, d, 16);
            ends[cc] = cascade.endDistance;
        }
        WriteLighting(e, k.shadowEnd, 16 * b, ends, 16);
        const float fade[4] = {block.fade[0], block.fade[1], 0, 0};
        WriteLighting(e, k.shadowFade, 16 * b, fade, 16);
        WriteLighting(e, k.shadowMapSizes, 16 * b, block.mapSize, 16);
        // The block holds four cascades: the last one stands for more.
        const uint32_t last = std::min(fShadowCascadeCount(block.quality), fRenderShadowCascades::kCascades) - 1;
        // Quality 2 means three cascades, so index 2 is read. Quality 5 asks for eight, is clamped
        // to four and reads index 3. These are single floats, hence the 4-byte step.
        WriteLighting(e, k.shadowLast, 4 * b, &block.cascades[last].endDistance, 4);
        WriteLighting(e, k.shadowMasks, 16 * b, block.deferredMasks, 16);
        WriteLighting(e, k.shadowDeferredFade, 16 * b, block.deferredFade, 16);
        // Both pointers are known to be set, since shadowOf admitted only blocks whose first map
        // has a texture.
        textures[b] = block.shadowMaps[0]->Texture();
    }
    // The textures go in one call after the loop, packed from index 0 in the same order as the
    // blocks.
    BindLightingTextures(e, k.shadowTexture, textures, shadows);
}

void fRenderLightingBinder::BindSpotLights()
{
    fRenderLightingConstants& k = *m_constants;
    // Only directional lights are ever added: the spot lists stay empty.
    if (k.spotCapacity)
    {
        // The zeros are written on each bind, so spot counts set in the effect by other code do
        // not carry over into these draws.
        WriteLightingInt(k.effect, k.hasSpot, 0);
        WriteLightingInt(k.effect, k.numSpot, 0);
    }
    if (k.spotShadowCapacity)
        WriteLightingInt(k.effect, k.numSpotShadows, 0);
}
