// A view's post-processing: the ordered effect nodes that run on the view's colour image after
// the scene, over two ping-pong targets "PostProcess_0" (the effects' input) and
// "PostProcess_1" (their output, the view's result). Effects are registered by parameter name,
// take scene-graph parameters by that name and are switched by the quality settings.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "render/core/fRenderParameter.h"
#include "render/core/scene/fRenderNode.h"

#include <cstdint>

class SceneGraphViewSystem;
class SceneLightQuery;
class f3dTexture;
class fRenderParameterObject;
class fRenderTargetPool;
class fRenderTexture;

struct PostProcessTargetPair
{
    fRenderTargetPool* pool;
    SymbolHandle input;   // "PostProcess_0"
    SymbolHandle output;  // "PostProcess_1"
};

// A post-processing effect as the chain drives it; the post-processing layer's effects derive
// from it.
class PostEffectNode : public fRenderNode
{
public:
    static constexpr uint32_t kSwitchedOn = 1;
    static constexpr uint32_t kTargetsToResolve = 2;

    bool SwitchedOn() const { return (effectFlags & kSwitchedOn) != 0; }
    void SwitchOn();
    void SwitchOff();
    // The chain's target steps.
    virtual void OnTargetsDeclared() {}
    virtual void OnTargetsReleased() {}
    virtual void OnTargetsResized() {}
    // Null when the effect has no parameters.
    virtual fRenderParameterObject* Parameters() { return nullptr; }
    // A named texture input ("SunFlare_Flare", ...); effects without it ignore it.
    virtual void SetTextureInput(const char* name, fRenderTexture* texture) {}

    uint32_t effectFlags = kSwitchedOn;
    int32_t level = 0;
    fRenderTexture* source = nullptr;
    fRenderTexture* second = nullptr;
    const PostProcessTargetPair* pair = nullptr;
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

// Makes the effects; until the post-processing layer exists they are recording effects that
// count their target steps and draw nothing.
class PostEffectFactory
{
public:
    virtual ~PostEffectFactory() = default;
    virtual PostEffectNode* Create(PostEffectKind kind);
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

    PostProcessChain(fRenderNode* parent, fRenderTargetPool* pool, PostEffectFactory* factory);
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
    void SetEffectEnabled(uint32_t slot, int32_t level, bool targetsBuilt);
    void ApplyParameters(const fRenderParameterGroup& table);
    void ApplyParameter(const fRenderParameter& value);
    void BindFlareTextures(const SceneGraphViewSystem& viewSystem);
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
    }
    const SceneLightQuery* LightQuery() const { return m_lightQuery; }
    fRenderNode* AtmosphericsNode() const { return m_atmospherics; }

private:
    class ChainGroupNode;
    void Register(const char* name, uint32_t slot, PostEffectNode* node);

    fRenderNode* m_parent;
    fRenderTargetPool* m_pool;
    PostEffectFactory* m_factory;
    const SceneLightQuery* m_lightQuery = nullptr;
    fRenderNode* m_atmospherics = nullptr;
    ChainGroupNode* m_group = nullptr;
    PostProcessTargetPair* m_pair = nullptr;
    fHashMap<SymbolHandle, PostEffectNode*> m_effects;
    SymbolHandle m_slots[kSlotCount];
};
