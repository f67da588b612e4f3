// A main view's shadow bindings: one directional shadow node per bound light under the shadow
// container, the screen-space shadow collection while any light is bound (holding a depth
// pre-pass reference for as long as it exists), and the light propagation volume while any bound
// light takes its technique. The shadow and volume nodes are the effect factory's.
#include "render/views/system/MainView.h"

#include "render/core/material/fRenderLighting.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/device/f3dTexture.h"
#include "render/views/system/RenderSystem.h"
#include "render/views/system/RenderWideNodes.h"

#include <new>

namespace
{
// The deferred shadow texture: R8G8B8A8 at the view's size, a render target read as a texture.
constexpr uint8_t kShadowTextureFormat = 35;
constexpr uint16_t kShadowTextureFlags = 130;

// Packs the literal values into the fArray that effect node creation takes, keeping their order.
fArray<float> ShadowNodeParameters(std::initializer_list<float> values)
{
    fArray<float> out;
    for (float v : values)
        out.PushBack(v);
    return out;
}

// Creates through the given factory, or through a plain RenderEffectNodeFactory when it is null.
// That fallback lives only for this call, so the node must not depend on it afterwards. Callers
// put the result in an owning pointer.
fRenderNode* ShadowEffectNode(RenderEffectNodeFactory* factory, RenderEffectNodeKind kind, const fArray<float>& parameters)
{
    RenderEffectNodeFactory recording;
    return (factory ? factory : &recording)->Create(kind, parameters);
}

// Keeps the settings in the binding, then passes them on in the form its node accepts: three
// floats (technique, quality, resolution) for a recording node, the whole struct for a control. A
// null node fails both casts, so only the stored copy changes.
void ApplyShadowSettings(MainView::DirectionalShadow& shadow, const DirectionalShadowSettings& settings)
{
    shadow.settings = settings;
    if (auto* node = dynamic_cast<RecordingEffectNode*>(shadow.node.get()))
        node->SetParameters(ShadowNodeParameters({float(shadow.technique), float(settings.quality), float(settings.resolution)}));
    else if (auto* control = dynamic_cast<DirectionalShadowNodeControl*>(shadow.node.get()))
        control->ApplySettings(settings);
}
}  // namespace

// Gives 1 only when complexity is 2, kind is 2 and the quality settings allow propagation volumes;
// complexity 2 with kind 1 gives 0. AddBinding stores the result in the binding, so a later
// quality change does not alter what RemoveBinding has to undo.
uint32_t MainView::ShadowTechnique(uint32_t shadowKind) const
{
    // Other complexities and kinds take technique 0.
    const bool lpv = m_context.renderSystem && m_context.renderSystem->QualitySettings().lightPropagationVolumes;
    return lightingComplexity == 2 && shadowKind == 2 && lpv ? 1u : 0u;
}

void MainView::AddBinding(fRenderDirectionalLight* light, uint32_t shadowKind)
{
    if (!light)
        return;
    const uint32_t technique = ShadowTechnique(shadowKind);
    // The first light builds the shared container and collection. This comes before the binding is
    // made, because the binding copies their raw pointers.
    if (m_shadows.IsEmpty())
        CreateShadowCollection();
    m_boundLights.PushBack(light);
    auto* shadow = new (std::nothrow) DirectionalShadow{m_shadowContainer.get(), m_viewConstants.get(), m_shadowCollection.get(),
                                                        light, nullptr, nullptr, technique, {}};
    if (!shadow)
        return;
    // The binding owns the cascades; the setup below and the light's slot table only borrow them.
    shadow->state.reset(new (std::nothrow) fRenderShadowCascades());
    DirectionalShadowSetup setup;
    setup.pipeline = m_context.pipeline;
    setup.device = m_context.device;
    setup.cameraSet = m_viewConstants.get();
    setup.light = light;
    setup.cascades = shadow->state.get();
    setup.mode = technique;
    RenderEffectNodeFactory recording;
    shadow->node.reset((m_context.effects ? m_context.effects : &recording)->CreateDirectionalShadow(setup));
    // The light keeps one cascade pointer per view, indexed by this view's bit. An index that is
    // negative or not below kViewSlots leaves the table untouched.
    const int32_t slot = m_viewConstants->BitIndex();
    if (slot >= 0 && uint32_t(slot) < fRenderDirectionalLight::kViewSlots)
        light->shadows[slot] = shadow->state.get();
    if (shadow->node && m_shadowContainer)
        m_shadowContainer->AddChild(shadow->node.get());
    // Brings a newly bound light to the settings last given to SetDirectionalShadowSettings, so it
    // matches those bound earlier.
    ApplyShadowSettings(*shadow, m_shadowSettings);
    m_shadows.PushBack(shadow);
    if (auto* collection = dynamic_cast<ShadowCollectionControl*>(m_shadowCollection.get()))
        collection->AddLight(light);
    // Relaxed order publishes the count alone; a reader on another thread cannot take it as a sign
    // that the bindings themselves are visible.
    shadowBindings.store(uint32_t(m_shadows.Count()), std::memory_order_relaxed);
    if (technique == 1)
    {
        // The old count is tested: the first user sees 0 and creates the volume, the second sees 1
        // and shares it. Creation precedes the cast below, which needs the node.
        if (m_lpvUsers++ == 0)
            CreateLightPropagationVolume();
        m_lpvLights.PushBack(light);
        if (auto* control = dynamic_cast<LightPropagationVolumeControl*>(m_lpvNode.get()))
            control->AddSourceLight(light);
    }
}

void MainView::RemoveBinding(fRenderDirectionalLight* light)
{
    // Ends with index equal to the count when the light is not bound, in which case nothing is
    // changed.
    uint64_t index = 0;
    while (index < m_shadows.Count() && m_shadows[index]->light != light)
        ++index;
    if (index == m_shadows.Count())
        return;
    DirectionalShadow* shadow = m_shadows[index];
    if (shadow->technique == 1)
    {
        // The light leaves the volume before the user count drops, since the last user takes the
        // node with it.
        m_lpvLights.RemoveAll(light);
        if (auto* control = dynamic_cast<LightPropagationVolumeControl*>(m_lpvNode.get()))
            control->RemoveSourceLight(light);
        if (--m_lpvUsers == 0)
            DestroyLightPropagationVolume();
    }
    // Erases one pointer, the half-open range from index to index + 1. The binding itself lives on
    // through the local pointer until the delete below.
    m_shadows.Erase(m_shadows.Data() + index, m_shadows.Data() + index + 1);
    if (auto* collection = dynamic_cast<ShadowCollectionControl*>(m_shadowCollection.get()))
        collection->RemoveLight(light);
    shadowBindings.store(uint32_t(m_shadows.Count()), std::memory_order_relaxed);
    // The binding owns this node, so the container must let go of it before the delete.
    if (shadow->node && m_shadowContainer)
        m_shadowContainer->RemoveChild(shadow->node.get());
    const int32_t slot = m_viewConstants->BitIndex();
    // Cleared only if the entry still points at this binding's cascades; a pointer stored there by
    // another binding is kept.
    if (slot >= 0 && uint32_t(slot) < fRenderDirectionalLight::kViewSlots && light->shadows[slot] == shadow->state.get())
        light->shadows[slot] = nullptr;
    delete shadow;
    m_boundLights.RemoveAll(light);
    if (m_shadows.IsEmpty())
        DestroyShadowCollection();
}

void MainView::SetDirectionalShadowSettings(const DirectionalShadowSettings& settings)
{
    m_shadowSettings = settings;
    for (DirectionalShadow* shadow : m_shadows)
        ApplyShadowSettings(*shadow, settings);
}

// Builds what all bound lights share. The pre-pass reference is taken first, because the
// container's position under the root depends on whether m_prePassView exists;
// DestroyShadowCollection gives the reference back with the same arguments.
void MainView::CreateShadowCollection()
{
    AcquirePrePass(false, false);
    m_shadowContainer.reset(new (std::nothrow) RenderGroupNode());
    if (m_shadowContainer)
    {
        if (m_prePassView)
            m_root->AddChild(m_shadowContainer.get(), m_prePassView.get());
        else
            m_root->AddChild(m_shadowContainer.get());
    }
    // Without a render system the collection is created with quality 0.
    const float quality = m_context.renderSystem ? float(m_context.renderSystem->QualitySettings().shadowQuality) : 0.0f;
    m_shadowCollection.reset(ShadowEffectNode(m_context.effects, RenderEffectNodeKind::kShadowCollection,
                                              ShadowNodeParameters({quality})));
    if (m_shadowCollection)
        m_setup->AddChild(m_shadowCollection.get());
    // The view-sized texture is made here only for an active view.
    if (active)
        CreateShadowTarget();
}

// Undoes CreateShadowCollection: each node is removed from its parent before its owning pointer
// destroys it, so neither m_setup nor m_root is left with a dangling child.
void MainView::DestroyShadowCollection()
{
    if (active)
        ClearShadowTarget();
    if (m_shadowCollection)
        m_setup->RemoveChild(m_shadowCollection.get());
    m_shadowCollection.reset();
    if (m_shadowContainer)
        m_root->RemoveChild(m_shadowContainer.get());
    m_shadowContainer.reset();
    m_shadowTexture.Release();
    ReleasePrePass(false, false);
}

// Creates the texture at the view's current size and connects the collection node to it. The node
// receives the address of the member, as the deferred shadow binder does, so recreating the
// texture leaves that address unchanged.
void MainView::CreateShadowTarget()
{
    m_shadowTexture.Create(m_context.device, kShadowTextureFormat, uint16_t(width), uint16_t(height), kShadowTextureFlags, 1);
    if (auto* node = dynamic_cast<RecordingEffectNode*>(m_shadowCollection.get()))
    {
        node->inputs.depth = m_textures[kSceneDepth].get();
        node->inputs.colour = &m_shadowTexture;
    }
    if (auto* collection = dynamic_cast<ShadowCollectionControl*>(m_shadowCollection.get()))
    {
        collection->SetView(&m_pool, m_viewConstants.get(), m_targetNames[kLinearDepth], m_targetNames[kHizLinearDepth]);
        collection->SetOutput(&m_shadowTexture);
        // With no ambient occlusion node, or one of another type, the cast gives null and that
        // null is passed on.
        collection->SetOcclusionSource(dynamic_cast<AmbientOcclusionControl*>(Node(MainViewNodeKind::kAmbientOcclusion)));
    }
}

// The collection drops its pointers to the texture before the texture is released.
void MainView::ClearShadowTarget()
{
    if (auto* node = dynamic_cast<RecordingEffectNode*>(m_shadowCollection.get()))
        node->inputs = RenderNodeInputs{};
    if (auto* collection = dynamic_cast<ShadowCollectionControl*>(m_shadowCollection.get()))
        collection->SetOutput(nullptr);
    m_shadowTexture.Release();
}

// Runs for the first light with technique 1. Settings start from their defaults each time, so
// nothing carries over from an earlier volume.
void MainView::CreateLightPropagationVolume()
{
    m_lpvSettings = LightPropagationVolumeSettings{};
    m_lpvNode.reset(ShadowEffectNode(m_context.effects, RenderEffectNodeKind::kLightPropagationVolume, {}));
    const LightPropagationVolumeParameters* globals = m_context.renderSystem ? m_context.renderSystem->LpvParameters() : nullptr;
    f3dTexture* defaultVolume = m_context.pipeline && m_context.pipeline->GlobalState()
                                    ? m_context.pipeline->GlobalState()->BlackVolumeTexture()
                                    : nullptr;
    // Null for a node that is not a control; m_lpvBinder is then not set and the passes receive no
    // binder.
    auto* control = dynamic_cast<LightPropagationVolumeControl*>(m_lpvNode.get());
    if (control)
    {
        control->SetAtmosphericsTable(Node(MainViewNodeKind::kAtmosphericsLookup));
        control->SetVolume(&m_lpvSettings, m_viewConstants.get(), globals, defaultVolume);
        m_lpvBinder = control->Binder();
    }
    // After the shadow cascades are drawn (adding it attaches it).
    if (m_lpvNode)
        m_root->AddChild(m_lpvNode.get(), nullptr, m_shadowContainer.get());
    if (m_lpvBinder)
        for (auto& pass : m_passes)
            pass->shaderBinders.PushBack(m_lpvBinder);
}

// Takes the binder out of the passes and clears the control's pointers while the node still
// exists, then unlinks and destroys the node. The passes hold the binder as a raw pointer, so they
// must lose it first.
void MainView::DestroyLightPropagationVolume()
{
    for (auto& pass : m_passes)
        pass->shaderBinders.RemoveAll(m_lpvBinder);
    m_lpvBinder = nullptr;
    if (auto* control = dynamic_cast<LightPropagationVolumeControl*>(m_lpvNode.get()))
    {
        control->SetAtmosphericsTable(nullptr);
        control->SetVolume(nullptr, nullptr, nullptr, nullptr);
    }
    if (m_lpvNode)
        m_root->RemoveChild(m_lpvNode.get());
    m_lpvNode.reset();
}
