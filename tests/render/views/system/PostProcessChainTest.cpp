// A view's post-process chain: which effects a camera's options give and in what order, the
// ping-pong targets, switching effects by quality level and parameters reaching effects by name.
#include "render/views/system/PostProcessChain.h"

#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/fRenderParameterObject.h"
#include "render/core/fRenderParameterValues.h"
#include "render/core/scene/fRenderTexture.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/device/f3dTexture.h"
#include "render/views/system/RenderWideNodes.h"
#include "tests/render/core/scene/SceneTestSupport.h"
#include "tests/render/device/DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Stands in for a real effect: it draws nothing of its own, logs the target calls it gets in
// steps, and owns one float parameter named after its kind. That parameter starts at 1, so any
// other value shows that one was applied.
class ChainTestEffect final : public PostEffectNode
{
public:
    explicit ChainTestEffect(PostEffectKind kind) : PostEffectNode(nullptr, nullptr, 0, 0, 1), kind(kind), parameters(1)
    {
        parameters.AddParameter(new fRenderParameterFloat(Name(kind), 1.0f, 0.0f, 10.0f, false));
    }
    static const char* Name(PostEffectKind kind)
    {
        // Indexed by the enumerator's value, so the order here must follow PostEffectKind.
        static const char* const names[] = {"View.Bloom.Strength", "View.SunFlare.Strength", "View.LensFlare.Strength",
                                            "View.Clouds.Strength", "View.ToneMap.Exposure", "View.Highlight.Width"};
        return names[uint32_t(kind)];
    }
    void AttachTargets() override { steps.push_back("attached"); }
    void DetachTargets() override { steps.push_back("detached"); }
    void ResizeTargets() override { steps.push_back("resized"); }
    fRenderParameterObject* Parameters() override { return &parameters; }
    // The lookup goes through the symbol name and its result is not checked; it works because the
    // constructor adds a parameter under that same name.
    float Value() const { return static_cast<fRenderParameterFloat*>(parameters.FindParameter(SymbolHandle(Name(kind))))->GetValue(); }

    PostEffectKind kind;
    fRenderParameterObject parameters;
    std::vector<std::string> steps;
};

// Ignores the setup and makes the recording effect for whichever kind is asked, which is what lets
// the fixture downcast the chain's effects.
class ChainTestFactory final : public PostEffectFactory
{
public:
    PostEffectNode* Create(PostEffectKind kind, const PostEffectSetup&) override { return new ChainTestEffect(kind); }
};

class PostProcess : public RecordingDeviceFixture
{
protected:
    void SetUp() override
    {
        RecordingDeviceFixture::SetUp();
        SymbolTable::CreateGlobal();
        pool = std::make_unique<fRenderTargetPool>(device);
        chain = std::make_unique<PostProcessChain>(&root, pool.get(), &factory);
        colour = std::make_unique<fRenderTexture>(device, 28, 64, 36, kf3dTexture_RenderTarget | kf3dTexture_ShaderResource, 1);
    }
    void TearDown() override
    {
        // The chain holds plain pointers to the pool, the root and the factory, so it goes first.
        // The pool follows, and the symbol table outlives them all because target and parameter
        // names are symbols.
        chain.reset();
        colour.reset();
        pool.reset();
        SymbolTable::ReleaseGlobal();
        RecordingDeviceFixture::TearDown();
    }
    // The result is null for a slot without an effect, so tests call it only for slots their
    // options fill.
    ChainTestEffect* Effect(uint32_t slot) const { return static_cast<ChainTestEffect*>(chain->GetEffect(slot)); }

    RenderGroupNode root;
    ChainTestFactory factory;
    std::unique_ptr<fRenderTargetPool> pool;
    std::unique_ptr<PostProcessChain> chain;
    std::unique_ptr<fRenderTexture> colour;
};
}  // namespace

TEST_F(PostProcess, CameraOptionsChooseTheEffects)
{
    struct Case
    {
        PostProcessOptions options;
        std::vector<PostEffectKind> order;
    };
    using K = PostEffectKind;
    // Clouds come with every option off. The second option alone adds tone mapping, and the full
    // set also shows the order in which the chain must run its effects.
    const Case cases[] = {
        {{false, false, false}, {K::kClouds}},
        {{true, true, true}, {K::kBloom, K::kSunFlare, K::kLensFlare, K::kClouds, K::kToneMap, K::kHighlight}},
        {{false, true, false}, {K::kClouds, K::kToneMap}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.order.size());
        chain->CreateNodes(c.options);
        ASSERT_NE(chain->GroupNode(), nullptr);
        std::vector<K> order;
        const fRenderNodeList& children = chain->GroupNode()->Children();
        // The list is circular with its head as sentinel: the walk ends on returning to the head,
        // which carries no effect and must not be cast.
        for (const fRenderNodeEntry* e = children.head.next; e != &children.head; e = e->next)
            order.push_back(static_cast<ChainTestEffect*>(e->node)->kind);
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(chain->HasEffect(PostProcessChain::kBloom), c.options.useLensEffects);
        EXPECT_EQ(chain->HasEffect(PostProcessChain::kToneMap), c.options.useToneMapping);
        // Bloom, lens flare and clouds wait for the quality settings.
        EXPECT_FALSE(Effect(PostProcessChain::kClouds)->SwitchedOn());
        if (c.options.useLensEffects)
        {
            EXPECT_FALSE(Effect(PostProcessChain::kBloom)->SwitchedOn());
            EXPECT_FALSE(Effect(PostProcessChain::kLensFlare)->SwitchedOn());
            EXPECT_TRUE(Effect(PostProcessChain::kSunFlare)->SwitchedOn());
        }
        // The next case builds on this same chain and root, so nothing may be left attached.
        chain->DestroyNodes();
        EXPECT_EQ(chain->GroupNode(), nullptr);
        EXPECT_FALSE(chain->HasEffect(PostProcessChain::kClouds));
        EXPECT_TRUE(root.Children().IsEmpty());
    }
}

TEST_F(PostProcess, TargetsFollowTheViewColour)
{
    // Gives one effect that is on from the start, tone mapping, and one that is still off, bloom,
    // to compare below.
    chain->CreateNodes({true, true, false});
    chain->DeclareTargets(colour.get(), nullptr);
    ASSERT_NE(chain->Targets(), nullptr);
    for (const SymbolHandle* name : {&chain->Targets()->input, &chain->Targets()->output})
    {
        const fRenderTargetHandle& h = pool->GetHandle(*name);
        EXPECT_EQ(h.desc.width, 64u);
        EXPECT_EQ(h.desc.height, 36u);
        EXPECT_EQ(h.desc.format, 28u);
        ASSERT_TRUE(h.IsBound());
        EXPECT_EQ(pool->FindSlotRecord(h.slot)->persistent, 1);
    }
    // An effect reads one target while writing the other, so the two names must never share a
    // slot.
    EXPECT_NE(pool->GetHandle(chain->Targets()->input).slot, pool->GetHandle(chain->Targets()->output).slot);
    EXPECT_NE(chain->GetResultTexture(), nullptr);
    EXPECT_NE(chain->GetResultTexture(), colour->Texture());
    // Only effects switched on take part.
    EXPECT_EQ(Effect(PostProcessChain::kToneMap)->steps, std::vector<std::string>{"attached"});
    EXPECT_EQ(Effect(PostProcessChain::kToneMap)->colourInput, colour.get());
    EXPECT_EQ(Effect(PostProcessChain::kToneMap)->pair, chain->Targets());
    EXPECT_TRUE(Effect(PostProcessChain::kBloom)->steps.empty());

    chain->Resize(32, 18);
    // The handle is fetched again by name, since the resize changes the description behind it.
    EXPECT_EQ(pool->GetHandle(chain->Targets()->output).desc.width, 32u);
    EXPECT_EQ(Effect(PostProcessChain::kToneMap)->steps.back(), "resized");

    chain->ReleaseTargets();
    EXPECT_EQ(chain->Targets(), nullptr);
    EXPECT_EQ(chain->GetResultTexture(), nullptr);
    // Release detaches bloom too, although it was never switched on or attached.
    EXPECT_EQ(Effect(PostProcessChain::kBloom)->steps, std::vector<std::string>{"detached"});
    // The pointers must be cleared, or the effect would keep referring to targets that are gone.
    EXPECT_EQ(Effect(PostProcessChain::kToneMap)->colourInput, nullptr);
    EXPECT_EQ(Effect(PostProcessChain::kToneMap)->pair, nullptr);
}

TEST_F(PostProcess, QualityLevelsSwitchEffects)
{
    struct Case
    {
        // The level set first, and the level whose switch is then measured.
        int32_t from, to;
        bool targetsBuilt;
        std::vector<std::string> steps;
        bool on;
    };
    // A switch to or from 0 while the targets exist attaches (detaches) the effect at once.
    const Case cases[] = {
        {2, 1, true, {"resized"}, true},
        {2, 2, true, {}, true},
        {0, 1, true, {"attached"}, true},
        {2, 0, true, {"detached"}, false},
        {0, 2, false, {}, true},
        {1, 0, false, {}, false},
    };
    chain->CreateNodes({true, false, false});
    chain->DeclareTargets(colour.get(), nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to << (c.targetsBuilt ? " built" : ""));
        ChainTestEffect* bloom = Effect(PostProcessChain::kBloom);
        chain->SetEffectEnabled(PostProcessChain::kBloom, c.from, c.targetsBuilt);
        // Drops what reaching the starting level logged, including leftovers from the previous
        // case, since all cases share one bloom effect.
        bloom->steps.clear();
        chain->SetEffectEnabled(PostProcessChain::kBloom, c.to, c.targetsBuilt);
        EXPECT_EQ(bloom->steps, c.steps);
        EXPECT_EQ(bloom->SwitchedOn(), c.on);
        EXPECT_EQ(bloom->Level(), uint32_t(c.to));
        if (c.targetsBuilt)
        {
            // Checked only when the caller reports targets as built. In the case from 0 to 2
            // without them, the effect ends up on but gets no pair, so the equality would not
            // hold.
            EXPECT_EQ(bloom->pair != nullptr, c.on);
        }
    }
    // The options above leave tone mapping out, so its slot is empty and the call must tolerate
    // that.
    chain->SetEffectEnabled(PostProcessChain::kToneMap, 1, true);  // no such effect: nothing
}

TEST_F(PostProcess, ParametersReachEffectsByName)
{
    chain->CreateNodes({true, true, true});
    fRenderParameterGroup table("");
    auto* tone = new fRenderParameterGroup("View.ToneMap");
    tone->AddChild(new fRenderParameterFloat("View.ToneMap.Exposure", 3.0f, 0.0f, 10.0f, false));
    table.AddChild(tone);
    // The inner parameter has bloom's exact name, but its group matches no effect. Bloom therefore
    // keeps 1 below: within a table the group's name picks the effect.
    auto* other = new fRenderParameterGroup("View.Unknown");
    other->AddChild(new fRenderParameterFloat("View.Bloom.Strength", 5.0f, 0.0f, 10.0f, false));
    table.AddChild(other);
    chain->ApplyParameters(table);
    EXPECT_EQ(Effect(PostProcessChain::kToneMap)->Value(), 3.0f);
    EXPECT_EQ(Effect(PostProcessChain::kBloom)->Value(), 1.0f);

    fRenderParameterFloat width("View.Highlight.Width", 2.0f, 0.0f, 10.0f, false);
    // A single parameter has no group around it, so its own full name must lead to the effect.
    chain->ApplyParameter(width);
    EXPECT_EQ(Effect(PostProcessChain::kHighlight)->Value(), 2.0f);
    EXPECT_EQ(Effect(PostProcessChain::kToneMap)->Value(), 3.0f);
}

TEST_F(PostProcess, WithoutDrawingEffectsTheResultIsTheViewColour)
{
    uint32_t texels[16];
    for (uint32_t i = 0; i < 16; ++i)
        texels[i] = 0xFF102030u + i;
    const f3dTextureInitData init = {texels, 16, 64};
    f3dTexture* source = device->CreateTexture2D(35, 4, 4, 1, kf3dTexture_RenderTarget | kf3dTexture_ShaderResource, 0, 1, &init);
    ASSERT_NE(source, nullptr);
    fRenderTexture view(source);
    // The local reference is given up while view is still used below, so view has to keep the
    // texture alive itself.
    source->Release();
    ScenePipeline scene(SceneTestSettings(device));
    fRenderContext* context = scene.pipeline.GetRenderContext();
    ASSERT_NE(context->DeviceContext(), nullptr);

    chain->CreateNodes({true, true, true});
    chain->DeclareTargets(&view, nullptr);
    chain->GroupNode()->Execute(context);
    chain->GroupNode()->Finish(context);
    f3dTexture* result = chain->GetResultTexture();
    ASSERT_NE(result, nullptr);
    // The result is a separate texture, so equal texels prove that the colour was carried over
    // rather than the source handed back.
    ASSERT_NE(result, source);
    f3dView* v = result->GetRenderTargetView(0, 0);
    f3dLockedRect r = v->Lock(0);
    ASSERT_NE(r.data, nullptr);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(static_cast<const uint32_t*>(r.data)[y * r.rowPitch / 4 + x], texels[y * 4 + x]);
    v->Unlock();
    v->Release();
    // view and scene are locals that end before TearDown resets the chain, so the effects must let
    // go of them here.
    chain->ReleaseTargets();
}
