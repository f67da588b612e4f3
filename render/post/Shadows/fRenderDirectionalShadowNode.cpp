// The directional shadow node's frame: fit at set-up, publish before execution, reset at the end.
#include "render/post/Shadows/fRenderDirectionalShadowNode.h"

#include "render/core/material/fRenderLighting.h"
#include "render/core/scene/fRenderView.h"
#include "render/core/scene/fShadowCasterVolume.h"

#include <cmath>

fRenderDirectionalShadowNode::fRenderDirectionalShadowNode(const DirectionalShadowSetup& setup) : m_setup(setup)
{
    m_settings.SetDefaults();
    m_settings.snapTexels = 4;
    BuildCascades();
}

fRenderDirectionalShadowNode::~fRenderDirectionalShadowNode()
{
    if (m_setup.cascades)
        m_setup.cascades->Reset();
}

void fRenderDirectionalShadowNode::BuildCascades()
{
    m_cascadeCount = DirectionalShadowFit::PublishedCascades(m_settings.quality);
    for (uint32_t i = 0; i < kCascades; ++i)
    {
        m_depthBiasUnits[i] = i < m_cascadeCount ? DirectionalShadowFit::DepthBiasUnits(m_settings.depthBias[i]) : 0;
        m_slopeBias[i] = i < m_cascadeCount ? -m_settings.slopeBias[i] : 0.0f;
    }
    // A remade cascade set is restored by the next walk.
    flags |= kReleased;
}

void fRenderDirectionalShadowNode::ApplySettings(const DirectionalShadowSettings& settings)
{
    bool changed = settings.quality != m_settings.quality || settings.resolution != m_settings.resolution;
    // NaN compares unequal, so a NaN bias always counts as a change.
    for (uint32_t i = 0; i < m_cascadeCount; ++i)
        changed = changed || !(settings.depthBias[i] == m_settings.depthBias[i]) ||
                  !(settings.slopeBias[i] == m_settings.slopeBias[i]);
    m_settings = settings;
    m_settings.snapTexels = 4;
    if (!changed)
        return;
    BuildCascades();
    rebuilds.fetch_add(1, std::memory_order_relaxed);
}

void fRenderDirectionalShadowNode::OnFrameSetup()
{
    if (m_isFitted || !m_setup.cascades || !m_setup.cameraSet || !m_setup.light)
        return;
    // Camera 2 of the view's set is its culling camera: the cascades cover what the view culls to.
    const frCamera& camera = m_setup.cameraSet->cameras[1];
    m_fitted = DirectionalShadowFit::Fit(m_settings, camera, m_setup.light->direction, *m_setup.cascades, m_fit);
    fShadowCasterVolume builder;
    for (uint32_t i = 0; i < m_fitted; ++i)
    {
        // Casters outside the cascade's culling camera cannot shadow the slice: the culling camera
        // cut by the slice camera, closed along the light, is what the cascade draws.
        builder.Initialise();
        builder.BuildFromFrustumPair(m_volumes[i], kVolumeRoom, kVolumeRoom, m_fit[i].cullingCamera, m_fit[i].sliceCamera);
        lastEnds[i].store(m_setup.cascades->cascades[i].endDistance, std::memory_order_relaxed);
        lastPlanes[i].store(m_volumes[i].planeCount, std::memory_order_relaxed);
    }
    lastCascades.store(m_fitted, std::memory_order_relaxed);
    fits.fetch_add(1, std::memory_order_relaxed);
    m_isFitted = 1;
}

void fRenderDirectionalShadowNode::PrepareResources()
{
    flags &= ~kReleased;
    if (m_setup.cascades && m_isFitted)
        DirectionalShadowFit::Publish(m_settings, m_fitted, *m_setup.cascades);
}

void fRenderDirectionalShadowNode::OnEndRender()
{
    if (m_setup.cascades)
        m_setup.cascades->Reset();
    m_isFitted = 0;
}
