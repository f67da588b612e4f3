// The render system's render-wide nodes: the output target node that clears and holds the back
// buffer's colour and depth for its children, the root group, the interface's advance and
// composite, the movie playback step, the identity transform, and the scene-effect nodes of the
// post-processing and atmosphere layers, which the base factory makes as recording nodes: they
// keep their inputs, switches and parameters and draw nothing.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/scene/fRenderView.h"

#include <cstdint>

class InterfaceLayer;
class f3dDevice;
class f3dTexture;
class fMovie;
class ForwardPlusLightList;
class fRenderView;
class SceneLightQuery;
class fRenderDirectionalLight;
class fRenderShadowCascades;
struct DirectionalShadowSettings;
class ForwardPlusLightList;
class fRenderTargetPool;
class frCamera;

// Clears the output targets and holds them for its children. When the colour target's size
// differs from the depth target's, the depth target is remade at the colour size (same format,
// one mip) before the node runs.
class OutputTargetNode final : public fRenderTargetNode
{
public:
    OutputTargetNode(f3dDevice* device, fRenderTexture* colour, fRenderTexture* depth);

    // Flags 0 clears nothing and disables the clear.
    void SetClear(uint32_t flags, uint32_t argb, float depth);
    void SetTargets(fRenderTexture* colour, fRenderTexture* depth);
    void PrepareResources() override;

    uint32_t ClearFlags() const { return m_clearFlags; }
    uint32_t ClearColour() const { return m_clearColour; }
    const float* ClearColourFloats() const { return m_clearFloats; }
    float ClearDepth() const { return m_clearDepth; }
    bool ClearEnabled() const { return m_clearEnabled != 0; }
    fRenderTexture* ColourTexture() const { return m_colour.Target(); }
    fRenderTexture* DepthTexture() const { return m_depth.Target(); }

    // Set when the depth target was remade; the render system clears it.
    uint8_t depthRecreated = 0;

private:
    f3dDevice* m_device;
    fColourTargetBinder m_colour;
    fDepthTargetBinder m_depth;
    uint32_t m_clearFlags = 0;
    uint32_t m_clearColour = 0;
    float m_clearFloats[4] = {};
    float m_clearDepth = 1.0f;
    uint16_t m_clearStencil = 0;
    uint32_t m_clearEnabled = 0;
};

// A node with no work of its own; its children are the world-side render systems' nodes.
class RenderGroupNode final : public fRenderNode
{
};

// Inputs a render-wide node draws into or reads: a colour and a depth target.
struct RenderNodeInputs
{
    fRenderTexture* colour = nullptr;
    fRenderTexture* depth = nullptr;
};

class InterfaceCompositeNode final : public fRenderNode
{
public:
    InterfaceCompositeNode(InterfaceLayer* layer, uint32_t mode) : m_layer(layer), m_mode(mode) {}
    void Execute(fRenderContext* context) override;
    uint32_t Mode() const { return m_mode; }

    RenderNodeInputs inputs;

private:
    InterfaceLayer* m_layer;
    uint32_t m_mode;
};

class InterfaceAdvanceNode final : public fRenderNode
{
public:
    explicit InterfaceAdvanceNode(InterfaceLayer* layer) : m_layer(layer) {}
    void Execute(fRenderContext* context) override;

private:
    InterfaceLayer* m_layer;
};

// Steps the movie player on the render thread: offers the decoder's current frame, then draws.
class MoviePlaybackNode final : public fRenderNode
{
public:
    explicit MoviePlaybackNode(fMovie* movie) : m_movie(movie) {}
    void Execute(fRenderContext* context) override;

    RenderNodeInputs inputs;
    uint64_t steps = 0;

private:
    fMovie* m_movie;
};

class IdentityTransformNode final : public fRenderNode
{
public:
    IdentityTransformNode();
    const float* Matrix() const { return &m_matrix[0][0]; }

    RenderNodeInputs inputs;

private:
    float m_matrix[4][4];
};

// The scene-effect nodes the render system and the main views make.
enum class RenderEffectNodeKind : uint8_t
{
    kWaterSimulation,
    kGpuSkinning,
    kCubeMapPass,
    kImageCapture,
    kSceneEffect,
    // A main view's own nodes.
    kDepthBlit,
    kForwardPlusLights,
    kAmbientOcclusion,
    kScreenSpaceReflection,
    kAtmosphericsLookup,
    kVolumeAtmospherics,
    kAtmosphericsView,
    kGrid,
    kShadowCollection,
    // A world's lighting.
    kAtmospherics,
    kSkyOcclusion,
    // A view's shadow bindings.
    kDirectionalShadow,
    kLightPropagationVolume,
};

// An effect node of a layer that is not built yet: its inputs, on/off switch and creation
// parameters are kept for the layer that replaces it; it draws nothing.
class RecordingEffectNode final : public fRenderNode
{
public:
    RecordingEffectNode(RenderEffectNodeKind kind, const fArray<float>& parameters)
        : m_kind(kind), m_parameters(parameters)
    {
    }
    void Execute(fRenderContext*) override { ++executions; }
    void OnEnabled() override { switchedOn = true; }
    void OnDisabled() override { switchedOn = false; }

    RenderEffectNodeKind Kind() const { return m_kind; }
    const fArray<float>& Parameters() const { return m_parameters; }
    void SetParameters(const fArray<float>& parameters) { m_parameters = parameters; }

    RenderNodeInputs inputs;
    // What the node would shade with: the world's light query and forward-plus light list.
    const SceneLightQuery* lightQuery = nullptr;
    const ForwardPlusLightList* lightList = nullptr;
    bool switchedOn = true;
    uint64_t executions = 0;

private:
    RenderEffectNodeKind m_kind;
    fArray<float> m_parameters;
};

// What a main view gives the shadow node of one of its directional lights.
struct DirectionalShadowSetup
{
    fRenderPipeline* pipeline = nullptr;
    f3dDevice* device = nullptr;
    // The view's camera set: its culling camera is the camera the cascades fit to.
    fRenderViewContext* cameraSet = nullptr;
    fRenderDirectionalLight* light = nullptr;
    // The light's block for this view (owned by the view, outlives the node).
    fRenderShadowCascades* cascades = nullptr;
    // 0 depth only, 1 with the reflective maps of the light propagation volumes.
    uint32_t mode = 0;
};

// The view's handle on a directional shadow node: the view's settings in, between frames.
class DirectionalShadowNodeControl
{
public:
    virtual ~DirectionalShadowNodeControl() = default;
    virtual void ApplySettings(const DirectionalShadowSettings& settings) = 0;
};

// The view's handle on its forward-plus culling node: the scene's light list when the node is
// made, the view's size, camera set and Hi-Z linear depth when its frame graph is built or resized.
class ForwardPlusNodeControl
{
public:
    virtual ~ForwardPlusNodeControl() = default;
    virtual void SetLightList(ForwardPlusLightList* list) = 0;
    virtual void SetView(uint32_t width, uint32_t height, fRenderViewContext* cameraSet, fRenderTargetPool* pool,
                         const SymbolHandle& hizLinearDepth) = 0;
    // The lists' shader globals in a render view's binders (once each); a null view is ignored.
    virtual void AddBindersToView(fRenderView* view) = 0;
    virtual void RemoveBindersFromView(fRenderView* view) = 0;
};

// The ambient occlusion's settings as the main view writes them (the node clamps them when it
// writes its constants). Quality level 0 is off; 1, 2 and 3 work at a quarter, a half and the
// whole of the view's size; any other level declares nothing.
struct AmbientOcclusionSettings
{
    float radius = 1.1f;  // view-space units
    float powExponent = 5.0f;
    float strength = 0.85f;
    float nDotVBias = 0.0f;
    float blurSharpness = 8.0f;
    int32_t qualityLevel = 3;
};

// The view's handle on its ambient occlusion: its target pool and camera set, the settings, the
// depth inputs by name when its frame graph is built (empty names release the targets), the size
// step after a resize, and the occlusion's shader globals in a render view's binders.
class AmbientOcclusionControl
{
public:
    virtual ~AmbientOcclusionControl() = default;
    virtual void SetView(fRenderTargetPool* pool, fRenderViewContext* cameraSet) = 0;
    virtual void SetSettings(const AmbientOcclusionSettings& settings) = 0;
    virtual int32_t QualityLevel() const = 0;
    virtual void SetDepthInputs(const SymbolHandle& linearDepth, const SymbolHandle& hizLinearDepth) = 0;
    virtual void UpdateSizeFromInput() = 0;
    virtual void AddShaderGlobals(fRenderView* view) = 0;
    virtual void RemoveShaderGlobals(fRenderView* view) = 0;
    // The occlusion made in this frame (null when none was), for the shadow collection, which
    // runs after it.
    virtual fRenderTexture* FrameOcclusion() const = 0;
};

// What a main view gives its screen-space reflection node when it attaches it to its frame graph:
// its target pool and camera set, the colour it reflects, the names of its normal-and-roughness,
// linear depth, Hi-Z and output ("Reflection") targets, and the binder whose cube the resolve
// reads where the march found nothing (its texture taken each frame; null or empty reads black).
struct ScreenSpaceReflectionInputs
{
    fRenderTargetPool* pool = nullptr;
    fRenderViewContext* cameraSet = nullptr;
    fRenderTexture* colour = nullptr;
    SymbolHandle normal, linearDepth, hizLinearDepth, output;
    const fTextureParameterBinder* environment = nullptr;
};

// The view's handle on its screen-space reflection node: attached while its frame graph exists
// (the node declares its own targets at the linear depth's size, and resizes them with the view);
// whether it runs is the node's enabled state, which the view's quality level sets.
class ScreenSpaceReflectionControl
{
public:
    virtual ~ScreenSpaceReflectionControl() = default;
    virtual void Attach(const ScreenSpaceReflectionInputs& inputs) = 0;
    virtual void Detach() = 0;
    virtual void Resize() = 0;
    virtual bool Attached() const = 0;
};

// The view's handle on its screen-space shadow collection: its target pool, camera set and depth
// targets when its frame graph is built or resized, the filter quality once, its directional
// lights (at most three are collected; a fourth is pointed at the channel that holds one) and the
// collected-shadows texture (null when the view drops it).
class ShadowCollectionControl
{
public:
    virtual ~ShadowCollectionControl() = default;
    virtual void SetView(fRenderTargetPool* pool, fRenderViewContext* cameraSet, const SymbolHandle& linearDepth,
                         const SymbolHandle& hizLinearDepth) = 0;
    virtual void SetFilterQuality(uint32_t quality) = 0;
    virtual void AddLight(fRenderDirectionalLight* light) = 0;
    virtual void RemoveLight(fRenderDirectionalLight* light) = 0;
    virtual void SetOutput(fRenderTexture* output) = 0;
    // The view's ambient occlusion, folded into R in the frames it made one (null: none).
    virtual void SetOcclusionSource(const AmbientOcclusionControl* source) = 0;
};

// A view's sky image node as the view drives it: its size, target pool, camera, the world's
// atmospherics root and the view's binder list, whose "c_envmapDiffuseTexture" a watching view
// looks for (the lists stay the caller's and outlive the node's frames).
class AtmosphericsEnvironmentControl
{
public:
    virtual ~AtmosphericsEnvironmentControl() = default;
    virtual void SetView(uint32_t width, uint32_t height, fRenderTargetPool* pool, const frCamera* camera,
                         fRenderNode* atmospherics, const fArray<fShaderParameterBinder*>* materials) = 0;
    virtual void ReleaseTargets() = 0;
};

// A view's sky composite as the view drives it: its size, camera, the world's atmospherics root,
// the view's sky image node, the world's diffuse environment map (the cube it draws while the
// image is missing) and the view's colour target it draws into (null: it draws nothing).
class AtmosphericsCompositeControl
{
public:
    virtual ~AtmosphericsCompositeControl() = default;
    virtual void SetView(uint32_t width, uint32_t height, const frCamera* camera, fRenderNode* atmospherics,
                         fRenderNode* environment, const fTextureParameterBinder* cube, fTargetBinder* colour) = 0;
};

// What a main view gives its volume atmospherics (the froxel volume of aerial perspective): its
// size and quality (0 declares nothing), target pool, camera, the world's lights and atmospherics
// node, and the view's clouds effect, whose scattering constants the volume shades with.
class VolumeAtmosphericsControl
{
public:
    virtual ~VolumeAtmosphericsControl() = default;
    virtual void SetView(uint32_t width, uint32_t height, int32_t quality, fRenderTargetPool* pool, const frCamera* camera,
                         const SceneLightQuery* lights, fRenderNode* atmospherics, fRenderNode* clouds) = 0;
    virtual void ReleaseTargets() = 0;
    // The distance settings, the screen record and the volume every material drawn in the view
    // receives (the view holds them while its targets exist); the node owns them.
    static constexpr uint32_t kViewBinders = 5;
    virtual uint32_t ViewBinders(fShaderParameterBinder* out[kViewBinders]) const = 0;
};

// A view's light propagation volumes, as the view creates them when its first directional light
// that feeds them is added: cascade end distances, intensity, intensity factor, fade start,
// resolution code (1: 64 cells an axis, else 32) and cascade code (1 to 3: 2 to 4 cascades, else 1).
struct LightPropagationVolumeSettings
{
    float cascadeEndDistances[4] = {16.0f, 48.0f, 144.0f, 432.0f};
    float intensity = 3.0f;
    float intensityFactor = 1.0f;
    float fadeStart = 0.75f;
    int32_t resolutionCode = 0;
    int32_t cascadeCode = 3;
};

class LightPropagationVolumeParameters;

// The view's handle on its light propagation volume node: the view's camera set, the render
// system's global handles and default texture (for the binder's disabled state) and the settings
// once, the lights whose reflective shadow maps feed the volumes, and the view's atmospherics
// table (a fRenderAtmosphericsLutNode or null). The node owns the volume and the binder every
// render view of the view applies.
class LightPropagationVolumeControl
{
public:
    virtual ~LightPropagationVolumeControl() = default;
    virtual void SetVolume(const LightPropagationVolumeSettings* settings, fRenderViewContext* cameraSet,
                           const LightPropagationVolumeParameters* parameters, f3dTexture* defaultTexture) = 0;
    virtual void AddSourceLight(fRenderDirectionalLight* light) = 0;
    virtual void RemoveSourceLight(fRenderDirectionalLight* light) = 0;
    virtual void SetAtmosphericsTable(fRenderNode* table) = 0;
    virtual fShaderParameterBinder* Binder() const = 0;
};

// Makes the scene-effect nodes; the post-processing and atmosphere layers replace its rows as
// they come.
class RenderEffectNodeFactory
{
public:
    virtual ~RenderEffectNodeFactory() = default;
    virtual fRenderNode* Create(RenderEffectNodeKind kind, const fArray<float>& parameters);
    // The base factory's is a recording node of kind kDirectionalShadow with the mode as its
    // parameter.
    virtual fRenderNode* CreateDirectionalShadow(const DirectionalShadowSetup& setup);
};
