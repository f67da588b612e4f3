// The backend's model slot: the atlas model renderer, the model instance manager and the model
// render side of one world, made with the world's render backend and gone with it. The scene
// renderer's frame listener drives it; the render objects' frame is the render system's, once
// per frame, and their collection runs in the render clean-up. A backend without a
// scene pipeline has no such listener: while its world is active the slot is a client of the
// render system instead, whose frame set-up runs the models' frame (and only theirs). Render
// thread only.
#pragma once

#include "render/views/SceneModelSlot.h"
#include "render/views/models/ModelAtlasDraws.h"
#include "render/views/system/RenderSystem.h"
#include "render/views/models/SceneGraphModelSystem.h"

#include <atomic>
#include <cstdint>
#include <memory>

class fRenderPipeline;
class frAtlasGlobalEffectParameters;
class frAtlasMainPassMaterial;
class frAtlasModelRenderer;

// What a frame's submissions held: one batch per submission, its instances summed.
struct ModelFrameCounts
{
    uint64_t batches = 0;
    uint64_t instances = 0;
    // The atlas's instanced draws in the views, and their instances, in the last frame drawn.
    uint64_t draws = 0;
    uint64_t drawnInstances = 0;
    // The instances the highlight views' masks drew in the last frame drawn, and the frames so far
    // in which they drew any.
    uint64_t maskInstances = 0;
    uint64_t maskFrames = 0;
    // Submitted instances some view sees that show a texture of their own (a movie on a model).
    uint64_t texturedInstances = 0;
};

class SceneGraphModelSubSystem final : public SceneModelSubSystem,
                                       public SceneFrameListener,
                                       public SceneViewPassListener,
                                       public RenderSystemClient,
                                       private ModelDrawSink,
                                       private ModelAtlasMaterials,
                                       private ModelMaterialLookup,
                                       private ModelParameterSlots
{
public:
    // A null model lookup resolves no model; null slots take the pipeline's material library's
    // parameter records (slot 0, its default, while it has none or a name does not resolve). bounds: where
    // the stand-in finds the same models' spheres (null: none); renderSystem: the one whose
    // clients the slot joins while its world is active (null: none).
    // sharedAtlas: the render system's atlas renderer, which outlives the slot (null: the slot
    // makes one of its own over the backend's view classes).
    SceneGraphModelSubSystem(fRenderPipeline* pipeline, ModelResourceLookup* models, ModelParameterSlots* slots,
                             ModelBoundsSource* bounds = nullptr, RenderSystem* renderSystem = nullptr,
                             frAtlasModelRenderer* sharedAtlas = nullptr);
    ~SceneGraphModelSubSystem() override;

    void AttachRenderer(SceneGraphBackend& backend) override;
    void DetachRenderer(SceneGraphBackend& backend) override;
    void Activate() override;
    void Deactivate() override;
    void SetRenderFlags(uint32_t handle, uint8_t oldFlags, uint8_t newFlags) override;
    void AddModels(const uint32_t* handles, const ModelAddPayload* payloads, uint32_t count) override;
    void RemoveModels(const uint32_t* handles, uint32_t count) override;
    bool AddTrees(const uint32_t* handles, const SceneTreeAddPayload* payloads, uint32_t count) override;
    uint32_t TreeCount() const override;
    ModelBoundsSource* ModelBounds() override { return m_bounds; }

    // Frame set-up settles the instances; the views step takes the frame's views (those that take
    // scene draws) and the backend's view classes and runs the level-of-detail tasks over them;
    // the third slot waits for them and submits; the end keeps the frame's counts.
    void OnFrameSetUp(double firstTime, double secondTime, SceneGraphBackend& backend) override;
    void OnFrameSecond() override {}
    void OnViews(const SceneViewInfo* views, uint32_t count) override;
    void OnViewValue(float) override {}
    void OnFrameThird() override;
    void OnFrameEnd() override;
    // The render system's client: its frame set-up runs the four steps' model parts in order when
    // the backend has no scene pipeline.
    void FrameSetUp(float deltaTime, float timeScale) override;
    void Enable() override {}
    void Disable() override {}
    void ReleaseOutputTargets() override {}
    void ApplyQualitySettings(const RenderQualitySettings&) override {}
    void ApplyGamma(const DisplaySettings&) override {}
    void Resize() override {}
    // The views the next level-of-detail pass tests against; they stay the caller's until then.
    void SetViews(const ExtrusionViewInfo* views, uint32_t count);

    SceneGraphModelSystem& Models() { return *m_models; }
    frAtlasModelRenderer& Atlas() { return *m_atlas; }
    const frAtlasModelRenderer& Atlas() const { return *m_atlas; }
    // Any thread: the counts of the last frame end.
    ModelFrameCounts LastFrame() const
    {
        return {m_lastBatches.load(std::memory_order_relaxed), m_lastInstances.load(std::memory_order_relaxed),
                m_lastDraws.load(std::memory_order_relaxed), m_lastDrawnInstances.load(std::memory_order_relaxed),
                m_lastMaskInstances.load(std::memory_order_relaxed), m_maskFrames.load(std::memory_order_relaxed),
                m_lastTextured.load(std::memory_order_relaxed)};
    }

    // The world lighting's light bindings as the atlas draws' pass-state table: each pass's
    // lighting binder, bound by the draws of that pass (null without the world's lighting).
    const frAtlasPassState* const* LightBindingStates();
    // Instances of a model that are not the world's model rows (particles): count 28-byte
    // transforms in the atlas's transform-only set, drawn with the materials of the set (which
    // stays the caller's until the frame's lists are reset) and the world lighting's pass states,
    // with the given draw flags, in every view.
    void AddTransformInstances(const uint8_t* model, fMaterialSet* materials, const void* transforms, uint32_t count,
                               uint32_t flags);

private:
    void ModelsSetUp();
    void ModelsLod();
    void ModelsSubmit();
    void ModelsEnd();
    // The highlighted instances' world spheres go to every main view of the world (its highlight
    // rectangle); before the draws are issued.
    void ReportHighlightBounds();
    void AddInstances(const frAtlasStreamSet* layout, const uint8_t* model, fMaterialSet* materials,
                      const frAtlasPassState* const* lightBindings, const void* const* streams, uint32_t count,
                      const frAtlasShaderBindings* bindings, const uint32_t* masks, uint32_t flags,
                      f3dTexture* texture) override;
    // A model's material draws with the global effect file's model program showing the
    // material's texture, or the instances' own texture in its place.
    const frAtlasMaterial* AtlasMaterial(const fMaterial* material, uint32_t index, f3dTexture* texture) override;
    // The render objects' own textures posted to the backend since the last frame, then the
    // textures no object shows any more let go (the last frame's lists are reset by then).
    void TakeModelTextures();
    // The pipeline's material library names the models' materials once it is made (null before).
    fMaterial* GetMaterialByName(const char* name, ResourceProvider* context) override;
    // A material's parameter record in the pipeline's library.
    uint32_t AllocateSlot(const char* name, ResourceProvider* context) override;
    void FreeSlot(uint32_t slot) override;

    fRenderPipeline* m_pipeline;
    uint32_t m_viewMasks[514] = {};
    // Rewritten by each submission on the render side, read by the frame's draws after it.
    struct LightStates;
    std::unique_ptr<LightStates> m_lightStates;
    // The atlas writes its streams through the pipeline's global effect, whose instancing
    // parameters the model programs share.
    std::unique_ptr<frAtlasGlobalEffectParameters> m_parameters;
    std::unique_ptr<frAtlasModelRenderer> m_ownAtlas;
    frAtlasModelRenderer* m_atlas;
    std::unique_ptr<frAtlasMainPassMaterial> m_mainPass;
    std::unique_ptr<ModelAtlasDraws> m_draws;
    std::unique_ptr<ModelInstanceManager> m_instances;
    std::unique_ptr<SceneGraphModelSystem> m_models;
    SceneGraphBackend* m_backend = nullptr;
    ModelBoundsSource* m_bounds;
    RenderSystem* m_renderSystem;
    RenderSystemClientLink m_client;
    const ExtrusionViewInfo* m_views = nullptr;
    uint32_t m_viewCount = 0;
    fArray<ExtrusionViewInfo> m_frameViews;
    ModelFrameCounts m_frame;
    std::atomic<uint64_t> m_lastBatches{0};
    std::atomic<uint64_t> m_lastInstances{0};
    std::atomic<uint64_t> m_lastDraws{0};
    std::atomic<uint64_t> m_lastDrawnInstances{0};
    std::atomic<uint64_t> m_lastMaskInstances{0};
    std::atomic<uint64_t> m_maskFrames{0};
    std::atomic<uint64_t> m_lastTextured{0};
    fArray<SceneGraphBackend::ModelTexturePost> m_texturePosts;
    fArray<f3dTexture*> m_droppedTextures;
};

// The six instance stream types the model instance manager takes, in stream-bit order: the
// atlas's own four and the flexi-colour and scale streams registered with it.
void RegisterModelStreamTypes(frAtlasModelRenderer& atlas, frAtlasStreamType* types[kModelStreamBits]);

// Puts a model sub-system into the backend's model slot, resolving models by name in the loaded
// model sets; nothing without the render system's pipeline.
void CreateWorldModelSystem(SceneGraphBackend& backend, RenderSystem* renderSystem);
