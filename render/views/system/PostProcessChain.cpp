/*
 * Runs a view's post effects over a pair of pooled targets: a group node copies the view's colour
 * into the input target, the effect nodes are its children, and the pair is swapped when the group
 * finishes. CreateNodes builds the group and effects, then DeclareTargets declares the pair and
 * attaches the effects that are on. Each does nothing if repeated before its counterpart,
 * DestroyNodes or ReleaseTargets, has run. Effects are reached through a slot table of symbols and
 * a map from symbol to node, which are filled and emptied together.
 */
#include "render/views/system/PostProcessChain.h"

#include "render/core/fRenderParameterObject.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dTexture.h"
#include "render/views/system/SceneGraphViewSystem.h"

#include <new>

namespace
{
// The copy draws into the pair, the effects read it and write it from compute passes.
constexpr uint32_t kTargetFlags = kf3dTexture_RenderTarget | kf3dTexture_ShaderResource | kf3dTexture_UnorderedAccess;

// The node the base factory returns for every effect kind; it adds no behaviour to PostEffectNode.
class RecordingPostEffect final : public PostEffectNode
{
public:
    explicit RecordingPostEffect(const PostEffectSetup& setup) : PostEffectNode(setup.pipeline, setup.pool, 0, 0, 1) {}
};
}  // namespace

// Enable is called only on the change from off to on, and before the flag is set; repeated calls
// leave the node as it is. SwitchOff mirrors this with Disable.
void PostEffectNode::SwitchOn()
{
    if (!SwitchedOn())
        Enable();
    effectFlags |= kSwitchedOn;
}

void PostEffectNode::SwitchOff()
{
    if (SwitchedOn())
        Disable();
    effectFlags &= ~kSwitchedOn;
}

// The kind is ignored here. The caller owns the node, which is null if allocation fails.
PostEffectNode* PostEffectFactory::Create(PostEffectKind, const PostEffectSetup& setup)
{
    return new (std::nothrow) RecordingPostEffect(setup);
}

// Copies the view's colour into the effects' input before they run; their output becomes the
// next input afterwards.
class PostProcessChain::ChainGroupNode final : public fRenderNode
{
public:
    void Execute(fRenderContext* context) override
    {
        // Without a source texture or a declared input target the copy is skipped.
        if (!source || !source->Texture() || !pair || !pair->pool->HasTarget(pair->input))
            return;
        const fRenderTargetHandle& input = pair->pool->GetHandle(pair->input);
        // An unbound handle has no slot to take a view from, so the view stays null and the check
        // below skips the copy.
        f3dView* to = input.IsBound() ? pair->pool->GetRenderTargetView(input.slot, 0) : nullptr;
        f3dView* from = source->GetRenderTargetView(0);
        if (f3dContext* dc = context ? context->DeviceContext() : nullptr; dc && from && to)
            dc->CopyTexture(from, to);
    }
    // The exchange happens inside the pool: the pair is const here and keeps its two names.
    void Finish(fRenderContext*) override
    {
        if (pair)
            pair->pool->SwapTargets(pair->input, pair->output);
    }

    // Both pointers are borrowed: DeclareTargets sets them and ReleaseTargets clears them before
    // the pair is deleted.
    fRenderTexture* source = nullptr;
    const PostProcessTargetPair* pair = nullptr;
};

PostProcessChain::PostProcessChain(fRenderNode* parent, fRenderTargetPool* pool, PostEffectFactory* factory,
                                   const PostEffectSetup& setup)
    : m_parent(parent), m_pool(pool), m_factory(factory), m_setup(setup)
{
    // Overrides the pool in the copied setup, so the effects are created with the same pool that
    // holds the pair.
    m_setup.pool = pool;
}

PostProcessChain::~PostProcessChain()
{
    // Targets go first: detaching walks the effect map and calls into the nodes, which
    // DestroyNodes deletes.
    ReleaseTargets();
    DestroyNodes();
}

// Takes over the node, which DestroyNodes later deletes. A null node is left out altogether, so
// its slot stays null and GetEffect returns null for it. The group must already exist.
void PostProcessChain::Register(const char* name, uint32_t slot, PostEffectNode* node)
{
    if (!node)
        return;
    const SymbolHandle symbol(name);
    m_effects.Insert(symbol, node);
    m_group->AddChild(node);
    m_slots[slot] = symbol;
}

void PostProcessChain::CreateNodes(const PostProcessOptions& options)
{
    if (m_group || !m_factory)
        return;
    m_group = new (std::nothrow) ChainGroupNode();
    if (!m_group)
        return;
    if (m_parent)
        m_parent->AddChild(m_group);
    if (options.useLensEffects)
    {
        PostEffectNode* bloom = m_factory->Create(PostEffectKind::kBloom, m_setup);
        PostEffectNode* sun = m_factory->Create(PostEffectKind::kSunFlare, m_setup);
        PostEffectNode* lens = m_factory->Create(PostEffectKind::kLensFlare, m_setup);
        // Lens flare, bloom and clouds are explicitly switched off here; sun flare, tone mapping
        // and highlight keep the state they were created with.
        if (lens)
            lens->SwitchOff();
        if (bloom)
            bloom->SwitchOff();
        Register("View.Bloom", kBloom, bloom);
        Register("View.SunFlare", kSunFlare, sun);
        Register("View.LensFlare", kLensFlare, lens);
    }
    if (PostEffectNode* clouds = m_factory->Create(PostEffectKind::kClouds, m_setup))
    {
        clouds->SwitchOff();
        Register("View.Clouds", kClouds, clouds);
    }
    if (options.useToneMapping)
        Register("View.ToneMap", kToneMap, m_factory->Create(PostEffectKind::kToneMap, m_setup));
    if (options.useHighlight)
        Register("View.Highlight", kHighlight, m_factory->Create(PostEffectKind::kHighlight, m_setup));
}

void PostProcessChain::DestroyNodes()
{
    for (SymbolHandle& slot : m_slots)
    {
        if (PostEffectNode* const* node = slot.IsNull() ? nullptr : m_effects.Find(slot))
        {
            // Copied out first, because node points into the map entry that the next line erases.
            PostEffectNode* effect = *node;
            m_effects.Erase(slot);
            m_group->RemoveChild(effect);
            delete effect;
        }
        // A null symbol marks the slot as empty, so CreateNodes can fill it again.
        slot = SymbolHandle();
    }
    if (m_group)
    {
        // The group goes last, after its effects have been removed, and leaves its parent before
        // it is deleted.
        if (m_parent)
            m_parent->RemoveChild(m_group);
        delete m_group;
        m_group = nullptr;
    }
}

PostEffectNode* PostProcessChain::GetEffect(uint32_t slot) const
{
    if (!HasEffect(slot))
        return nullptr;
    PostEffectNode* const* node = m_effects.Find(m_slots[slot]);
    return node ? *node : nullptr;
}

// Needs a pool and a source that already has a texture; the second texture may be null and is
// handed to the effects as their depth input.
void PostProcessChain::DeclareTargets(fRenderTexture* source, fRenderTexture* second)
{
    if (m_pair || !m_pool || !source || !source->Texture())
        return;
    const f3dTexture* t = source->Texture();
    m_pair = new (std::nothrow) PostProcessTargetPair{m_pool, SymbolHandle(), SymbolHandle()};
    if (!m_pair)
        return;
    // Both targets copy the source's size and format, so the group's copy and the later swap work
    // on matching textures.
    m_pair->input = m_pool->DeclareTarget("PostProcess_0", t->Width(), t->Height(), t->Format(), kTargetFlags, 1, 0, 1);
    m_pair->output = m_pool->DeclareTarget("PostProcess_1", t->Width(), t->Height(), t->Format(), kTargetFlags, 1, 0, 1);
    for (const SymbolHandle* name : {&m_pair->input, &m_pair->output})
    {
        const fRenderTargetHandle& h = m_pool->GetHandle(*name);
        if (fRenderTargetSlot* slot = h.IsBound() ? m_pool->FindSlotRecord(h.slot) : nullptr)
            slot->persistent = 1;
    }
    if (m_group)
    {
        m_group->source = source;
        m_group->pair = m_pair;
    }
    // Stored before the loop, since Attach reads both members. Effects that are off are passed
    // over and attached when SetEffectEnabled turns them on.
    m_source = source;
    m_depth = second;
    for (auto* n = m_effects.Begin(); n; n = m_effects.Next(n))
        if (n->value->SwitchedOn())
            Attach(n->value);
}

// Fills in the inputs and the pair before AttachTargets, so that call can already use them.
// Callers make sure the pair exists.
void PostProcessChain::Attach(PostEffectNode* e)
{
    e->SetFlagBits(fRenderNode::kReleased);
    e->colourInput = m_source;
    e->depthInput = m_depth;
    e->pair = m_pair;
    e->AttachTargets();
}

// Clears the inputs and the pair first, so DetachTargets must not rely on them.
void PostProcessChain::Detach(PostEffectNode* e)
{
    e->SetFlagBits(fRenderNode::kReleased);
    e->colourInput = e->depthInput = nullptr;
    e->pair = nullptr;
    e->DetachTargets();
}

// The pair is resized before the effects' own targets; effects that are off are skipped.
void PostProcessChain::Resize(uint32_t width, uint32_t height)
{
    if (!m_pair)
        return;
    m_pool->ResizeTarget(m_pair->input, width, height, 0);
    m_pool->ResizeTarget(m_pair->output, width, height, 0);
    for (auto* n = m_effects.Begin(); n; n = m_effects.Next(n))
        if (n->value->SwitchedOn())
            n->value->ResizeTargets();
}

void PostProcessChain::ReleaseTargets()
{
    if (!m_pair)
        return;
    // Every effect is detached, on or off, because the nodes hold raw pointers to the pair deleted
    // below.
    for (auto* n = m_effects.Begin(); n; n = m_effects.Next(n))
        Detach(n->value);
    m_source = m_depth = nullptr;
    if (m_group)
    {
        m_group->source = nullptr;
        m_group->pair = nullptr;
    }
    delete m_pair;
    m_pair = nullptr;
}

// A level above 0 means on; 0 or less means off. For example, level 2 on an effect that is off
// sets level 2, attaches it and switches it on; level 3 after that only resizes its targets; level
// 0 detaches it and switches it off.
void PostProcessChain::SetEffectEnabled(uint32_t slot, int32_t level, bool targetsBuilt)
{
    PostEffectNode* e = GetEffect(slot);
    if (!e)
        return;
    const bool on = level > 0;
    const bool wasOn = e->SwitchedOn();
    // The effect needs its inputs, pair and targets before it next runs switched on, and leaves
    // nothing declared while off.
    if (targetsBuilt && m_pair)
    {
        if (on && !wasOn)
        {
            // The level is set before Attach, so AttachTargets sees the new value.
            e->SetLevel(uint32_t(level), false);
            Attach(e);
        }
        else if (!on && wasOn)
            Detach(e);
        else if (on && uint32_t(level) != e->Level())
        {
            e->SetLevel(uint32_t(level), false);
            e->ResizeTargets();
        }
    }
    if (on)
        e->SwitchOn();
    else
        e->SwitchOff();
    // Also covers the case with no targets yet: the level is kept, and DeclareTargets attaches the
    // effect later if it is on.
    e->SetLevel(on ? uint32_t(level) : 0u, false);
}

// Matches the table's children to effects by symbol, so a group named View.Bloom goes to the bloom
// effect. The kind check is what makes the static_cast valid; entries of another kind are ignored.
void PostProcessChain::ApplyParameters(const fRenderParameterGroup& table)
{
    for (auto* n = m_effects.Begin(); n; n = m_effects.Next(n))
    {
        const fRenderParameter* entry = table.FindChild(n->key);
        fRenderParameterObject* parameters = n->value->Parameters();
        if (entry && parameters && entry->GetKind() == kRenderParameterGroup)
            parameters->ApplyParameters(static_cast<const fRenderParameterGroup&>(*entry));
    }
}

// Copies the value into every effect that has a parameter of this name, whether switched on or
// not.
void PostProcessChain::ApplyParameter(const fRenderParameter& value)
{
    for (auto* n = m_effects.Begin(); n; n = m_effects.Next(n))
        if (fRenderParameterObject* parameters = n->value->Parameters())
            if (fRenderParameter* p = parameters->FindParameter(value.GetName()))
                p->CopyFrom(value);
}

// Needs both flares: if either is absent, none of the three textures is set.
void PostProcessChain::BindPostEffectTextures(const SceneGraphViewSystem& viewSystem)
{
    PostEffectNode* lens = GetEffect(kLensFlare);
    PostEffectNode* sun = GetEffect(kSunFlare);
    if (!lens || !sun)
        return;
    sun->SetTexture("SunFlare_Flare", viewSystem.ResourceTexture(viewSystem.PostEffectSymbol(0)));
    sun->SetTexture("SunFlare_Blob", viewSystem.ResourceTexture(viewSystem.PostEffectSymbol(1)));
    lens->SetTexture("LensFlare_Dirt", viewSystem.ResourceTexture(viewSystem.PostEffectSymbol(2)));
}

// Null until the pair is declared; the texture belongs to the pool.
f3dTexture* PostProcessChain::GetResultTexture() const
{
    if (!m_pair || !m_pool->HasTarget(m_pair->output))
        return nullptr;
    return m_pool->GetHandle(m_pair->output).GetTexture();
}

fRenderNode* PostProcessChain::GroupNode() const { return m_group; }
