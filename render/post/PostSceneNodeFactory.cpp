#include "render/post/PostSceneNodeFactory.h"

#include "render/atmosphere/EnvironmentCapture/fRenderEnvironmentPrefilter.h"
#include "render/atmosphere/fRenderAtmosphericsCompositeNode.h"
#include "render/atmosphere/fRenderAtmosphericsEnvironmentNode.h"
#include "render/atmosphere/fRenderAtmosphericsNode.h"
#include "render/post/AmbientOcclusion/fRenderHBAONode.h"
#include "render/post/DepthPyramid/fRenderDepthPyramidNode.h"
#include "render/post/ForwardPlus/fRenderLightCullingNode.h"
#include "render/post/LightPropagation/fRenderLightPropagationVolumeNode.h"
#include "render/post/ScreenSpaceReflection/fRenderScreenSpaceReflectionNode.h"
#include "render/post/Shadows/fRenderDirectionalShadowNode.h"
#include "render/post/Shadows/fRenderShadowCollectionNode.h"
#include "render/post/SkyOcclusion/fRenderSkyOcclusionNode.h"
#include "render/post/VolumeAtmospherics/fRenderVolumeAtmosphericsNode.h"
#include "render/views/system/CubeMapPassNode.h"
#include "render/views/system/RenderSystem.h"

#include <algorithm>
#include <memory>
#include <new>

fRenderNode* PostSceneNodeFactory::Create(RenderEffectNodeKind kind, const fArray<float>& parameters)
{
    if (kind == RenderEffectNodeKind::kDepthBlit)
        return new (std::nothrow) fRenderDepthPyramidNode(m_renderSystem ? m_renderSystem->Pipeline() : nullptr, nullptr, nullptr, 0);
    // A view's sky image: its parameters are whether it watches its environment entry, follows
    // the view's width and the divisor; the view gives it its size, pool, camera and binders.
    if (kind == RenderEffectNodeKind::kAtmosphericsLookup)
    {
        PostSkyOptions options;
        options.watchEnvironment = parameters.Count() > 0 && parameters[0] != 0.0f;
        options.followView = parameters.Count() > 1 && parameters[1] != 0.0f;
        options.divisor = parameters.Count() > 2 ? uint32_t(std::max(parameters[2], 0.0f)) : 4u;
        return new (std::nothrow) fRenderAtmosphericsEnvironmentNode(m_renderSystem ? m_renderSystem->Pipeline() : nullptr, options);
    }
    // A view's sky composite: its parameter is whether the view shows the sun's and moon's discs;
    // the view gives it its size, camera, sky image, cube and colour target.
    if (kind == RenderEffectNodeKind::kAtmosphericsView)
        return new (std::nothrow) fRenderAtmosphericsCompositeNode(m_renderSystem ? m_renderSystem->Pipeline() : nullptr,
                                                                   parameters.Count() == 0 || parameters[0] != 0.0f);
    if (kind == RenderEffectNodeKind::kAtmospherics)
        return new (std::nothrow) fRenderAtmosphericsNode(parameters.Count() ? uint32_t(std::max(parameters[0], 0.0f)) : 0u);
    // The world's lighting gives it its target pool and attaches it.
    if (kind == RenderEffectNodeKind::kSkyOcclusion)
        return new (std::nothrow) fRenderSkyOcclusionNode(m_renderSystem ? m_renderSystem->Pipeline() : nullptr, nullptr);
    // The view gives it its size, quality, pool, camera and clouds (VolumeAtmosphericsControl).
    if (kind == RenderEffectNodeKind::kVolumeAtmospherics)
        return new (std::nothrow) fRenderVolumeAtmosphericsNode(m_renderSystem ? m_renderSystem->Pipeline() : nullptr);
    // The view gives it its settings, camera set, lights and table (LightPropagationVolumeControl).
    if (kind == RenderEffectNodeKind::kLightPropagationVolume)
        return new (std::nothrow) fRenderLightPropagationVolumeNode(m_renderSystem ? m_renderSystem->Pipeline() : nullptr);
    // The view gives it its pool, camera set, settings and depth inputs (AmbientOcclusionControl).
    if (kind == RenderEffectNodeKind::kAmbientOcclusion)
        return new (std::nothrow) fRenderHBAONode(m_renderSystem ? m_renderSystem->Pipeline() : nullptr, nullptr, nullptr);
    // The view attaches it with its pool, camera set, targets and environment (ScreenSpaceReflectionControl).
    if (kind == RenderEffectNodeKind::kScreenSpaceReflection)
        return new (std::nothrow)
            fRenderScreenSpaceReflectionNode(m_renderSystem ? m_renderSystem->Pipeline() : nullptr, nullptr, nullptr);
    if (kind == RenderEffectNodeKind::kForwardPlusLights)
        return new (std::nothrow) fRenderLightCullingNode(m_renderSystem ? m_renderSystem->Device() : nullptr, nullptr);
    // The view gives it its pool, camera set, depth targets, lights and output (ShadowCollectionControl);
    // its one parameter is the filter quality.
    if (kind == RenderEffectNodeKind::kShadowCollection)
    {
        auto* collection = new (std::nothrow)
            fRenderShadowCollectionNode(m_renderSystem ? m_renderSystem->Pipeline() : nullptr, nullptr, nullptr);
        if (collection && parameters.Count())
            collection->SetFilterQuality(uint32_t(std::max(parameters[0], 0.0f)));
        return collection;
    }
    fRenderNode* node = RenderEffectNodeFactory::Create(kind, parameters);
    // The environment captures' GPU half: the BRDF table with the first prefilter.
    if (auto* captures = dynamic_cast<CubeMapPassNode*>(node))
        if (f3dDevice* device = m_renderSystem ? m_renderSystem->Device() : nullptr)
            captures->SetGpu(std::make_unique<fRenderEnvironmentPrefilter>(device));
    return node;
}

fRenderNode* PostSceneNodeFactory::CreateDirectionalShadow(const DirectionalShadowSetup& setup)
{
    return new (std::nothrow) fRenderDirectionalShadowNode(setup);
}
