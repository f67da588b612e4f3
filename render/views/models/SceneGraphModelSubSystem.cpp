// The model slot of a world's render backend. The view-mask table stays all zero until the view
// classes are known, so no instance is visible before then and the level-of-detail tasks only
// reset levels.
#include "render/views/models/SceneGraphModelSubSystem.h"

#include "render/core/material/fMaterialLibrary.h"
#include "render/device/f3dTexture.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/models/frAtlasMainPassMaterial.h"
#include "render/models/frAtlasModelRenderer.h"
#include "render/models/frModelRenderSetup.h"
#include "render/views/models/ModelArchiveLookup.h"
#include "render/views/system/MainView.h"
#include "render/views/system/RenderSceneFrames.h"
#include "render/views/system/RenderSystem.h"
#include "render/views/system/fRenderSkinningProcessorNode.h"
#include "render/views/system/SceneGraphViewSystem.h"
#include "render/views/system/SceneLightingSystem.h"
#include "render/core/material/fRenderLighting.h"

#include <cstring>

namespace
{
// Without a lookup no name resolves: rows exist without instances.
class UnresolvedModels final : public ModelResourceLookup
{
public:
    const uint8_t* FindModel(uint16_t, ResourceProvider*) override { return nullptr; }
};

// Stateless: one serves every world.
UnresolvedModels g_unresolvedModels;

// The two instance streams the atlas does not define itself, as in the animation types' stand-ins.
const frAtlasStreamTypeDesc kModelFlexiColourStream = {"gfrAtlasModelFlexiColourStreamData", "flexiOn", nullptr, 16, 0, nullptr};
const frAtlasStreamTypeDesc kModelScaleStream = {"gfrAtlasModelScaleStreamData", "scaleOn", nullptr, 16, 0, nullptr};

// The model program's digit of the atlas draw key.
constexpr uint32_t kModelMainPassProgram = 1;
// Stone, for pieces whose materials carry no texture.
constexpr uint32_t kModelDefaultColour = 0xFFB8AD99;

f3dxEffect* ModelSubSystemGlobalEffect(fRenderPipeline* pipeline)
{
    return pipeline && pipeline->GlobalState() ? pipeline->GlobalState()->GlobalEffect() : nullptr;
}
} // namespace

struct SceneGraphModelSubSystem::LightStates
{
    frAtlasPassState states[frAtlasMaterial::kMaxPasses] = {};
    const frAtlasPassState* table[frAtlasMaterial::kMaxPasses] = {};
};

SceneGraphModelSubSystem::SceneGraphModelSubSystem(fRenderPipeline* pipeline, ModelResourceLookup* models,
                                                   ModelParameterSlots* slots, ModelBoundsSource* bounds,
                                                   RenderSystem* renderSystem, frAtlasModelRenderer* sharedAtlas)
    : m_pipeline(pipeline), m_mainPass(std::make_unique<frAtlasMainPassMaterial>(pipeline, "AtlasModel", kModelMainPassProgram, kModelDefaultColour,
                                                                            "AtlasModelHighlight")),
      m_bounds(bounds), m_renderSystem(renderSystem)
{
    if (!sharedAtlas)
    {
        m_parameters = std::make_unique<frAtlasGlobalEffectParameters>(ModelSubSystemGlobalEffect(pipeline));
        m_ownAtlas = std::make_unique<frAtlasModelRenderer>(pipeline, m_parameters.get(), m_viewMasks + 2);
    }
    m_atlas = sharedAtlas ? sharedAtlas : m_ownAtlas.get();
    m_draws = std::make_unique<ModelAtlasDraws>(*m_atlas, static_cast<ModelAtlasMaterials&>(*this));
    frAtlasStreamType* types[kModelStreamBits];
    RegisterModelStreamTypes(*m_atlas, types);
    m_instances = std::make_unique<ModelInstanceManager>(*m_atlas, types, static_cast<ModelMaterialLookup*>(this));
    m_models = std::make_unique<SceneGraphModelSystem>(*m_instances, models ? *models : g_unresolvedModels,
                                                       slots ? *slots : static_cast<ModelParameterSlots&>(*this), nullptr,
                                                       m_viewMasks);
    // The draws' buffer binder finds its two buffers on the global effect.
    if (!m_parameters)
        m_parameters = std::make_unique<frAtlasGlobalEffectParameters>(ModelSubSystemGlobalEffect(pipeline));
}

uint32_t SceneGraphModelSubSystem::AllocateSlot(const char* name, ResourceProvider* context)
{
    fMaterialLibrary* library = m_pipeline ? m_pipeline->materialLibrary : nullptr;
    return library && name && name[0] ? library->AddParameterRecord(name, context) : 0;
}

void SceneGraphModelSubSystem::FreeSlot(uint32_t slot)
{
    // Record 0 is the library's default and never handed out; a slot of a library made again
    // since (its records renumbered) is not the new one's to take back.
    fMaterialLibrary* library = m_pipeline ? m_pipeline->materialLibrary : nullptr;
    if (library && slot != 0 && slot < library->ParameterRecordCount())
        library->FreeRecordIndices().PushBack(slot);
}

SceneGraphModelSubSystem::~SceneGraphModelSubSystem()
{
    m_client.Leave();
    if (m_backend)
        DetachRenderer(*m_backend);
    // Rows hold instances of the manager, and the manager batches of the atlas: in that order.
    m_models.reset();
    m_instances.reset();
    m_draws.reset();
    m_ownAtlas.reset();
}

void SceneGraphModelSubSystem::AttachRenderer(SceneGraphBackend& backend)
{
    if (m_backend)
        return;
    m_backend = &backend;
    backend.AddTransformListener(m_models.get());
    backend.AddFrameListener(this);
    backend.AddViewPassListener(this);
}

void SceneGraphModelSubSystem::DetachRenderer(SceneGraphBackend& backend)
{
    if (m_backend != &backend)
        return;
    backend.RemoveTransformListener(m_models.get());
    backend.RemoveFrameListener(this);
    backend.RemoveViewPassListener(this);
    m_backend = nullptr;
}

void SceneGraphModelSubSystem::SetRenderFlags(uint32_t handle, uint8_t oldFlags, uint8_t newFlags)
{
    m_models->SetRenderFlags(handle, oldFlags, newFlags);
}

void SceneGraphModelSubSystem::AddModels(const uint32_t* handles, const ModelAddPayload* payloads, uint32_t count)
{
    m_models->AddModels(handles, payloads, count);
}

void SceneGraphModelSubSystem::RemoveModels(const uint32_t* handles, uint32_t count)
{
    m_models->RemoveModels(handles, count);
}

bool SceneGraphModelSubSystem::AddTrees(const uint32_t* handles, const SceneTreeAddPayload* payloads, uint32_t count)
{
    m_models->AddTrees(handles, payloads, count);
    return true;
}

uint32_t SceneGraphModelSubSystem::TreeCount() const { return m_models->TreeCount(); }

void SceneGraphModelSubSystem::SetViews(const ExtrusionViewInfo* views, uint32_t count)
{
    m_views = views;
    m_viewCount = views ? count : 0;
}

void SceneGraphModelSubSystem::Activate() { m_client.Join(m_renderSystem, this, nullptr); }

void SceneGraphModelSubSystem::Deactivate() { m_client.Leave(); }

void SceneGraphModelSubSystem::TakeModelTextures()
{
    if (!m_backend)
        return;
    m_backend->TakeModelTextures(m_texturePosts);
    for (const SceneGraphBackend::ModelTexturePost& post : m_texturePosts)
        m_models->SetModelTexture(post.handle, post.texture);
    m_texturePosts.Clear();
    m_models->TakeDroppedTextures(m_droppedTextures);
    for (f3dTexture* texture : m_droppedTextures)
    {
        m_mainPass->ReleaseImage(texture);
        texture->Release();
    }
    m_droppedTextures.Clear();
}

void SceneGraphModelSubSystem::ModelsSetUp()
{
    TakeModelTextures();
    // The skinning node's entries for this frame: identity matrices until an animation runtime
    // registers skinned objects (the rows' queue stays unset until then).
    fMaterialLibrary* library = m_pipeline ? m_pipeline->materialLibrary : nullptr;
    fRenderSkinningProcessorNode* skinning = m_renderSystem ? m_renderSystem->SkinningNode() : nullptr;
    m_models->FrameUpdate(m_parameters.get(), skinning ? skinning->MapBuffer() : nullptr,
                          library ? library->GetParameterRecordBuffer() : nullptr);
    m_frame = {};
    // The last frame has drawn by now.
    m_lastDraws.store(m_atlas->LastFrameDrawCalls(frAtlasModelRenderer::kTallyModels), std::memory_order_relaxed);
    m_lastDrawnInstances.store(m_atlas->LastFrameInstances(frAtlasModelRenderer::kTallyModels), std::memory_order_relaxed);
    const uint64_t masked = m_atlas->LastFrameInstances(frAtlasModelRenderer::kTallyHighlightMask);
    m_lastMaskInstances.store(masked, std::memory_order_relaxed);
    if (masked)
        m_maskFrames.fetch_add(1, std::memory_order_relaxed);
    // The atlas reset last frame's lists when it ended rendering.
    m_draws->ResetFrame();
}

void SceneGraphModelSubSystem::ModelsLod() { m_models->IssueLodTasks(m_views, m_viewCount); }

void SceneGraphModelSubSystem::ModelsSubmit()
{
    ReportHighlightBounds();
    m_models->SubmitViews(*this, LightBindingStates());
}

const frAtlasPassState* const* SceneGraphModelSubSystem::LightBindingStates()
{
    const auto* lighting =
        m_backend ? dynamic_cast<const SceneLightingSystem*>(m_backend->GetSubSystem(SceneGraphBackend::kLighting)) : nullptr;
    const fRenderLightingState* bindings = lighting ? lighting->LightBindings() : nullptr;
    if (!bindings)
        return nullptr;
    if (!m_lightStates)
        m_lightStates = std::make_unique<LightStates>();
    for (uint32_t i = 0; i < frAtlasMaterial::kMaxPasses; ++i)
    {
        fRenderPassBinder* binder = bindings->Get(i);
        // One binder a pass: every draw of the pass shares the key digit.
        m_lightStates->states[i] = {0, binder, [](void* state, fRenderContext* context) {
                                        static_cast<fRenderPassBinder*>(state)->Bind(context);
                                    }};
        m_lightStates->table[i] = binder ? &m_lightStates->states[i] : nullptr;
    }
    return m_lightStates->table;
}

void SceneGraphModelSubSystem::AddTransformInstances(const uint8_t* model, fMaterialSet* materials, const void* transforms,
                                                     uint32_t count, uint32_t flags)
{
    frAtlasStreamType* transform = m_atlas->Type(frAtlasModelRenderer::kTransform);
    const frAtlasStreamSet* set = transform ? m_atlas->GetStreamDataSet(&transform, 1) : nullptr;
    if (!set || !model || count == 0)
        return;
    const void* streams[1] = {transforms};
    m_draws->AddInstances(set, model, materials, LightBindingStates(), streams, count, nullptr, nullptr, flags, nullptr);
}

void SceneGraphModelSubSystem::ReportHighlightBounds()
{
    const auto* views = m_backend ? dynamic_cast<const SceneGraphViewSystem*>(m_backend->GetSubSystem(SceneGraphBackend::kViews)) : nullptr;
    if (!views || m_models->Highlighted().IsEmpty())
        return;
    // Each highlighted instance's sphere in world space, as its world bounds are made; a view
    // without a highlight pass ignores it.
    for (uint32_t handle : m_models->Highlighted())
    {
        const ModelRenderRow* row = m_models->Row(handle);
        float centre[3], radius = 0.0f, world[3];
        if (!row || !row->instance || !row->instance->GetLocalBounds(centre, &radius) ||
            !m_backend->WorldHighlightCentre(handle, centre, world))
            continue;
        for (SceneView* view : views->Views())
            if (auto* main = dynamic_cast<MainView*>(view))
                main->AddHighlightBounds(world, radius * row->scale);
    }
}

void SceneGraphModelSubSystem::ModelsEnd()
{
    m_lastBatches.store(m_frame.batches, std::memory_order_relaxed);
    m_lastInstances.store(m_frame.instances, std::memory_order_relaxed);
    m_lastTextured.store(m_frame.texturedInstances, std::memory_order_relaxed);
}

void SceneGraphModelSubSystem::OnFrameSetUp(double, double, SceneGraphBackend&) { ModelsSetUp(); }

void SceneGraphModelSubSystem::OnViews(const SceneViewInfo* views, uint32_t count)
{
    m_frameViews.ResizeUninitialised(count);
    const uint32_t drawn = count ? RenderSceneFrames::SceneDrawViews(views, count, m_frameViews.Data()) : 0;
    m_frameViews.ResizeUninitialised(drawn);
    SetViews(m_frameViews.Data(), drawn);
    if (const uint32_t* table = m_backend ? m_backend->ViewClassTable() : nullptr)
        std::memcpy(m_viewMasks, table, sizeof(m_viewMasks));
    ModelsLod();
}

void SceneGraphModelSubSystem::OnFrameThird() { ModelsSubmit(); }

void SceneGraphModelSubSystem::OnFrameEnd() { ModelsEnd(); }

// The render objects' registries are not stepped here: their frame belongs to the render
// system's scene frames, once per frame.
void SceneGraphModelSubSystem::FrameSetUp(float, float)
{
    if (!m_backend || m_backend->HasScenePipeline())
        return;
    ModelsSetUp();
    ModelsLod();
    ModelsSubmit();
    ModelsEnd();
}

const frAtlasMaterial* SceneGraphModelSubSystem::AtlasMaterial(const fMaterial* material, uint32_t, f3dTexture* texture)
{
    return texture ? m_mainPass->MaterialWithImage(texture) : m_mainPass->MaterialFor(material);
}

fMaterial* SceneGraphModelSubSystem::GetMaterialByName(const char* name, ResourceProvider* context)
{
    fMaterialLibrary* library = m_pipeline ? m_pipeline->materialLibrary : nullptr;
    return library ? library->GetMaterialByName(name, context, nullptr) : nullptr;
}

void SceneGraphModelSubSystem::AddInstances(const frAtlasStreamSet* layout, const uint8_t* model, fMaterialSet* materials,
                                            const frAtlasPassState* const* lightBindings, const void* const* streams,
                                            uint32_t count, const frAtlasShaderBindings* bindings, const uint32_t* masks,
                                            uint32_t flags, f3dTexture* texture)
{
    m_draws->AddInstances(layout, model, materials, lightBindings, streams, count, bindings, masks, flags, texture);
    // In a frame with views a batch draws the instances some view sees, and one with none draws
    // nothing; without views (no scene pipeline) every submitted instance counts.
    uint64_t seen = 0;
    for (uint32_t i = 0; i < count; ++i)
        seen += !m_viewCount || !masks || masks[i] != 0;
    if (seen)
        ++m_frame.batches;
    m_frame.instances += seen;
    if (texture)
        m_frame.texturedInstances += seen;
}

void RegisterModelStreamTypes(frAtlasModelRenderer& atlas, frAtlasStreamType* types[kModelStreamBits])
{
    // The worlds' model slots share the render system's renderer: the two types are registered
    // by the first and found by the others.
    auto findOrRegister = [&](const frAtlasStreamTypeDesc& desc) {
        frAtlasStreamType* t = atlas.FindStreamDataType(desc.bufferParameter);
        return t ? t : atlas.RegisterStreamDataType(desc);
    };
    types[0] = atlas.Type(frAtlasModelRenderer::kTransform);
    types[1] = findOrRegister(kModelFlexiColourStream);
    types[2] = atlas.Type(frAtlasModelRenderer::kAnimation);
    types[3] = atlas.Type(frAtlasModelRenderer::kMaterial);
    types[4] = atlas.Type(frAtlasModelRenderer::kFlag);
    types[5] = findOrRegister(kModelScaleStream);
}

void CreateWorldModelSystem(SceneGraphBackend& backend, RenderSystem* renderSystem)
{
    if (!renderSystem || !renderSystem->Pipeline())
        return;
    ModelArchiveLookup& archive = ModelArchiveLookup::Get();
    // The render system's atlas renderer draws every world's models (one slot of the renderer
    // table however many worlds there are); a world made without it keeps a renderer of its own.
    frAtlasModelRenderer* shared = renderSystem->ModelAtlas();
    backend.SetSubSystem(SceneGraphBackend::kModels,
                         new SceneGraphModelSubSystem(renderSystem->Pipeline(), &archive, nullptr, &archive, renderSystem, shared));
}
