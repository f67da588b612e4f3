// The cascade fit of a directional light's shadow: one orthographic light camera per depth slice
// of the view's culling camera, laid out as tiles of one depth atlas, published into the light's
// shadow cascades block. Pure functions of the settings, the camera and the light: the fit of a
// frame depends on nothing kept from the frame before.
#pragma once

#include "render/views/frCamera.h"
#include "render/views/settings/RenderQualitySettings.h"

#include <cstdint>

class fRenderShadowCascades;

namespace DirectionalShadowFit
{
// The cascades a quality code publishes: the block and the collection hold four, so codes 4 and
// 5 (six and eight cascades) publish the first four; codes outside 0-5 publish none.
uint32_t PublishedCascades(uint32_t quality);
// The atlas tiles of a quality code (codes outside 0-5: 0 x 0).
void AtlasLayout(uint32_t quality, uint32_t& columns, uint32_t& rows);
// The rasteriser's integer depth bias for a cascade's DepthBias: -(bias x (2^24 - 1)), truncated.
int32_t DepthBiasUnits(float depthBias);
// The light direction normalised; zero or not-a-number length gives (0, 0, 1).
void LightAxis(const float direction[3], float out[3]);
// The perpendicular of L that zeroes one component, rounded to multiples of 1/8 and made
// orthogonal again: the light camera's up axis turns only in steps as the light turns.
void QuantisedPerpendicular(const float L[3], float out[3]);

// One cascade's cameras: the render camera draws the tile, the culling camera (pulled back
// towards the light) and the slice camera bound the casters.
struct Cascade
{
    frCamera renderCamera;
    frCamera cullingCamera;
    frCamera sliceCamera;
    float worldTexelSize = 0.0f;  // the larger of the two texel sizes
};

// Fits up to four cascades of `settings` (snap texels as given) to `viewCamera` for a light along
// `lightDirection`, writes their slots and the view near into `block` and returns the count
// fitted. The block's other fields are left for Publish.
uint32_t Fit(const DirectionalShadowSettings& settings, const frCamera& viewCamera, const float lightDirection[3],
             fRenderShadowCascades& block, Cascade* cascades);
// The atlas description, quality, resolution and the last cascade's fade after a fit of `count`
// cascades (nothing when there are none).
void Publish(const DirectionalShadowSettings& settings, uint32_t count, fRenderShadowCascades& block);
}  // namespace DirectionalShadowFit
