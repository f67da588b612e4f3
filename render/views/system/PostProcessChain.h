// A view's post-processing: the ordered effect nodes that run on the view's colour image after
// the scene, over two ping-pong targets "PostProcess_0" (the effects' input) and
// "PostProcess_1" (their output, the view's result). Effects are registered by parameter name,
// take scene-graph parameters by that name and are switched by the quality settings.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "render/core/fRenderParameter.h"
#include "render/core/scene/fRenderBuiltInNode.h"
#include "render/core/scene/fRenderTexture.h"

#include <cstdint>

class SceneGraphViewSystem;
class SceneLightQuery;
class f3dTexture;
class fRenderParameterObject;
class fRenderPipeline;
class fRenderTargetPool;
class fRenderTexture;
class frCamera;

using PostProcessTargetPair = fRenderTargetPair;

// A post-processing effect as the chain drives it: the chain's face of the built-in effect node.
// The chain attaches its colour and depth inputs and the pair, then calls AttachTargets.
class PostEffectNode : public fRenderBuiltInNode
{
public:
    static constexpr uint32_t kSwitchedOn = 1;

    PostEffectNode(fRenderPipeline* pipeline, fRenderTargetPool* pool, uint32_t parameterCount, uint32_t targetCount,
                   uint32_t maxLevel)
        : fRenderBuiltInNode(pipeline, pool, parameterCount, targetCount, maxLevel)
    {
    }

    bool SwitchedOn() const { return (effectFlags & kSwitchedOn) != 0; }
    void SwitchOn();
    void SwitchOff();
    // Null when the effect has no parameters.
    virtual fRenderParameterObject* Parameters() { return GetSlotCount() ? this : nullptr; }
    // What the view gives particular effects each frame graph (the tone map: its gamma and the
    // "g_linearWhite" binder its key goes to) and each frame (the highlight: the normalised-device
    // rectangle of the highlighted objects and whether it touches the screen). Others ignore them.
    virtual void SetViewGamma(float) {}
    virtual void SetKeyOutput(fFloatParameterBinder*) {}
    virtual void SetHighlightBounds(const float /*minimum*/[2], const float /*maximum*/[2], bool /*visible*/) {}

    uint32_t effectFlags = kSwitchedOn;
};

enum class PostEffectKind : uint8_t
{
    kBloom,
    kSunFlare,
    kLensFlare,
    kClouds,
    kToneMap,
    kHighlight,
};

// A view's sky settings: whether it watches its material list's diffuse environment entry (its
// sky image goes quiet while the entry holds a texture, and counts the environment missing once
// it does not), shows the sun's and moon's discs, and sizes its sky image after the view (its
// width over the divisor) while clouds are on.
struct PostSkyOptions
{
    bool watchEnvironment = false;
    bool discs = true;
    bool followView = false;
    uint32_t divisor = 4;
};

// What an effect is made with: the view's pipeline, target pool and camera (aspect ratio), the
// world lighting's light query and atmospherics node.
struct PostEffectSetup
{
    fRenderPipeline* pipeline = nullptr;
    fRenderTargetPool* pool = nullptr;
    const frCamera* camera = nullptr;
    const SceneLightQuery* lights = nullptr;
    fRenderNode* atmospherics = nullptr;
};

// Makes the effects; the base makes recording effects that only take the chain's target steps
// and draw nothing (the kinds no layer has replaced yet).
class PostEffectFactory
{
public:
    virtual ~PostEffectFactory() = default;
    virtual PostEffectNode* Create(PostEffectKind kind, const PostEffectSetup& setup);
};

// The view options of a camera that choose the effects.
struct PostProcessOptions
{
    bool useLensEffects = false;
    bool useToneMapping = false;
    bool useHighlight = false;
};

class PostProcessChain
{
public:
    enum Slot : uint32_t
    {
        kHighlight = 0,
        kBloom = 1,
        kLensFlare = 2,
        kSunFlare = 3,
        kClouds = 4,
        kToneMap = 5,
        kSlotCount = 6,
    };

    PostProcessChain(fRenderNode* parent, fRenderTargetPool* pool, PostEffectFactory* factory,
                     const PostEffectSetup& setup = {});
    ~PostProcessChain();
    PostProcessChain(const PostProcessChain&) = delete;
    PostProcessChain& operator=(const PostProcessChain&) = delete;

    void CreateNodes(const PostProcessOptions& options);
    void DestroyNodes();
    // Two targets of the source's size and format, kept from sharing storage with others.
    void DeclareTargets(fRenderTexture* source, fRenderTexture* second);
    void Resize(uint32_t width, uint32_t height);
    void ReleaseTargets();

    bool HasEffect(uint32_t slot) const { return slot < kSlotCount && !m_slots[slot].IsNull(); }
    // Null for a slot without an effect.
    PostEffectNode* GetEffect(uint32_t slot) const;
    // Level 0 switches the effect off, any other on; while the targets exist a switch from or to 0
    // attaches (detaches) the effect's inputs at once, and a change between non-zero levels
    // resizes its targets.
    void SetEffectEnabled(uint32_t slot, int32_t level, bool targetsBuilt);
    void ApplyParameters(const fRenderParameterGroup& table);
    void ApplyParameter(const fRenderParameter& value);
    void BindPostEffectTextures(const SceneGraphViewSystem& viewSystem);
    // The current texture of "PostProcess_1"; null without targets.
    f3dTexture* GetResultTexture() const;
    fRenderNode* GroupNode() const;
    const PostProcessTargetPair* Targets() const { return m_pair; }
    // The world lighting's light query and atmospherics node, which the flare, cloud and tone
    // map effects shade with.
    void SetLighting(const SceneLightQuery* lights, fRenderNode* atmospherics)
    {
        m_lightQuery = lights;
        m_atmospherics = atmospherics;
        m_setup.lights = lights;
        m_setup.atmospherics = atmospherics;
    }
    const SceneLightQuery* LightQuery() const { return m_lightQuery; }
    fRenderNode* AtmosphericsNode() const { return m_atmospherics; }

private:
    class ChainGroupNode;
    void Register(const char* name, uint32_t slot, PostEffectNode* node);
    void Attach(PostEffectNode* effect);
    void Detach(PostEffectNode* effect);

    fRenderNode* m_parent;
    fRenderTargetPool* m_pool;
    PostEffectFactory* m_factory;
    PostEffectSetup m_setup;
    fRenderTexture* m_source = nullptr;
    fRenderTexture* m_depth = nullptr;
    const SceneLightQuery* m_lightQuery = nullptr;
    fRenderNode* m_atmospherics = nullptr;
    ChainGroupNode* m_group = nullptr;
    PostProcessTargetPair* m_pair = nullptr;
    fHashMap<SymbolHandle, PostEffectNode*> m_effects;
    SymbolHandle m_slots[kSlotCount];
};
