// The post-processing layer's scene-effect nodes of a main view: the depth pyramid in place of
// the depth-blit row, the forward-plus light culling, the volume atmospherics, the directional
// shadow node, the screen-space shadow collection and the screen-space reflections; the other rows
// stay the base factory's recording nodes.
#pragma once

#include "render/views/system/RenderWideNodes.h"

class RenderSystem;

class PostSceneNodeFactory final : public RenderEffectNodeFactory
{
public:
    explicit PostSceneNodeFactory(RenderSystem* renderSystem) : m_renderSystem(renderSystem) {}
    // The pyramid is made on the render system's pipeline; its pool and target names come from
    // its view.
    fRenderNode* Create(RenderEffectNodeKind kind, const fArray<float>& parameters) override;
    // The cascade-fitting shadow node in place of the recording one.
    fRenderNode* CreateDirectionalShadow(const DirectionalShadowSetup& setup) override;

private:
    RenderSystem* m_renderSystem;
};
