// A main view's frame-graph shader binders: the scene colour and depth the later scene passes and
// the highlight read, the reflection and deferred shadow inputs, the interface colours and linear
// white of the main render view, and the world lighting's environment and local light binders. They exist between
// BuildFrameGraph and ReleaseFrameGraph; the nodes hold them only while they do.
#include "render/views/system/MainView.h"

#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderPipeline.h"

#include "render/views/system/SceneLightingSystem.h"

#include <new>

const char* const MainView::kShaderBinderNames[kShaderBinderCount] = {
    "gSceneColourTexture",           "gSceneTexturesAvailable",       "gSceneDepthTexture",
    "gSceneDepthTextureAvailable",   "gScreenSpaceReflectionEnabled", "gScreenSpaceReflectionTexture",
    "gDeferredShadowAndSSAOTexture", "g_packedUIColours",             "g_linearWhite",
};

namespace
{
// The binders of the main render view, and those of the scene passes after the first two.
constexpr MainView::ShaderBinderSlot kMainViewOwnBinders[] = {
    MainView::kReflectionEnabledBinder, MainView::kReflectionTextureBinder, MainView::kDeferredShadowBinder,
    MainView::kPackedUIColoursBinder, MainView::kLinearWhiteBinder};
constexpr MainView::ShaderBinderSlot kMainViewSceneBinders[] = {
    MainView::kSceneColourBinder, MainView::kSceneTexturesAvailableBinder, MainView::kSceneDepthBinder,
    MainView::kSceneDepthAvailableBinder};

void MainViewHoldBinder(fRenderTargetNode* node, fShaderParameterBinder* binder, bool hold)
{
    if (!node || !binder)
        return;
    if (hold)
        node->shaderBinders.PushBack(binder);
    else
        node->shaderBinders.RemoveAll(binder);
}
}  // namespace

void MainView::CreateShaderBinders()
{
    const char* const* n = kShaderBinderNames;
    const bool reflection = m_description.useScreenSpaceReflection != 0;
    m_shaderBinders[kSceneColourBinder].reset(new (std::nothrow) fTextureParameterBinder(n[kSceneColourBinder], m_textures[kRefraction].get()));
    m_shaderBinders[kSceneTexturesAvailableBinder].reset(new (std::nothrow) fBoolParameterBinder(n[kSceneTexturesAvailableBinder], 1));
    // The scene depth the passes read is the linear one.
    m_shaderBinders[kSceneDepthBinder].reset(new (std::nothrow) fTextureParameterBinder(n[kSceneDepthBinder], m_textures[kLinearDepth].get()));
    m_shaderBinders[kSceneDepthAvailableBinder].reset(new (std::nothrow) fBoolParameterBinder(n[kSceneDepthAvailableBinder], 1));
    // Set while the reflection node is attached and enabled (UpdateReflectionFlag).
    m_shaderBinders[kReflectionEnabledBinder].reset(new (std::nothrow) fBoolParameterBinder(n[kReflectionEnabledBinder], 0));
    m_shaderBinders[kReflectionTextureBinder].reset(
        new (std::nothrow) fTextureParameterBinder(n[kReflectionTextureBinder], reflection ? m_textures[kReflection].get() : nullptr));
    m_shaderBinders[kDeferredShadowBinder].reset(new (std::nothrow) fTextureParameterBinder(n[kDeferredShadowBinder], &m_shadowTexture));
    // The lit programs always read the collected shadows: with none, the white texture (no shadow).
    if (auto* shadows = static_cast<fTextureParameterBinder*>(m_shaderBinders[kDeferredShadowBinder].get()))
        if (m_context.pipeline && m_context.pipeline->GlobalState())
            shadows->fallback = m_context.pipeline->GlobalState()->WhiteTexture();
    const uint32_t* c = m_packedUIColours;
    m_shaderBinders[kPackedUIColoursBinder].reset(new (std::nothrow) fInt4ParameterBinder(n[kPackedUIColoursBinder], {c[0], c[1], c[2], c[3]}));
    m_shaderBinders[kLinearWhiteBinder].reset(new (std::nothrow) fFloatParameterBinder(n[kLinearWhiteBinder], 1.0f));
}

void MainView::AddShaderBinders(bool add)
{
    for (ShaderBinderSlot slot : kMainViewOwnBinders)
        MainViewHoldBinder(m_mainView.get(), m_shaderBinders[slot].get(), add);
    for (uint32_t pass = 1; pass < 4; ++pass)
        for (ShaderBinderSlot slot : kMainViewSceneBinders)
            MainViewHoldBinder(m_passes[pass].get(), m_shaderBinders[slot].get(), add);
    if (!add)
    {
        for (fShaderParameterBinder* b : m_environmentBinders)
            MainViewHoldBinder(m_mainView.get(), b, false);
        m_environmentBinders.Clear();
        return;
    }
    const auto* lighting = m_context.backend
                               ? dynamic_cast<const SceneLightingSystem*>(m_context.backend->GetSubSystem(SceneGraphBackend::kLighting))
                               : nullptr;
    fShaderParameterBinder* environment[SceneLightingSystem::kViewBinders] = {};
    const uint32_t count = lighting ? lighting->ViewBinders(environment) : 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        m_environmentBinders.PushBack(environment[i]);
        MainViewHoldBinder(m_mainView.get(), environment[i], true);
    }
    // The froxel volume's distance settings go to every material the view draws.
    fShaderParameterBinder* froxels[VolumeAtmosphericsControl::kViewBinders] = {};
    const auto* volume = dynamic_cast<const VolumeAtmosphericsControl*>(Node(MainViewNodeKind::kVolumeAtmospherics));
    const uint32_t froxelCount = volume ? volume->ViewBinders(froxels) : 0;
    for (uint32_t i = 0; i < froxelCount; ++i)
    {
        m_environmentBinders.PushBack(froxels[i]);
        MainViewHoldBinder(m_mainView.get(), froxels[i], true);
    }
}

void MainView::DestroyShaderBinders()
{
    for (auto& binder : m_shaderBinders)
        binder.reset();
}
