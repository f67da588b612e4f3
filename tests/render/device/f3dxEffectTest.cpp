// Effect files through the effect pool on the recording device: nested deflate chunks, pool
// parameters and their remap, interning, Apply and what it sends, and damaged files refused.
#include "render/device/f3dBuffer.h"
#include "render/device/f3dCachedState.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dInputLayout.h"
#include "render/device/f3dShader.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxSamplerPair.h"

#include "EffectTestSupport.h"
#include "tests/core/files/FilesTestFixture.h"

#include <algorithm>
#include <string>

using namespace EffectTest;
using f3dxEffectPoolTest = EffectPoolFixture;

namespace
{
// Calls in the platform log from the last "Draw" before the end (what the last draw sent).
std::vector<std::string> CallsOfLastDraw(const std::vector<std::string>& log)
{
    // The search runs backwards, so end is the last "Draw" and start the one before it, or the
    // front of the log when there is just one. base() of a reverse iterator points one element
    // further on, which drops the earlier "Draw", and the - 1 drops the last. For {Map, Draw,
    // Unmap, Draw} the result is {Unmap}. The log must hold at least one "Draw".
    auto end = std::find(log.rbegin(), log.rend(), "Draw");
    auto start = end == log.rend() ? log.rend() : std::find(end + 1, log.rend(), "Draw");
    return std::vector<std::string>(start.base(), end.base() - 1);
}

struct TestTargets
{
    f3dView* target;
    f3dTexture* texture;
    f3dBuffer* vertices;
    f3dInputLayout* layout;
};
} // namespace

TEST_F(f3dxEffectPoolTest, NestedDeflateChunksAreReadAndTheOuterStreamResumesBehindThem)
{
    EffectWriter::Effect second = TestEffect();
    second.name = "Second";
    // Shaders and an effect inside a deflate chunk inside a deflate chunk, then a plain effect
    // chunk that names the same shaders again.
    const std::vector<uint8_t> file = Concat({EffectWriter::WriteDeflateChunk(TestFile(true)),
                                              FakeShader(kVertexKey, 0), FakeShader(kPixelKey, 1),
                                              EffectWriter::WriteEffectChunk(second)});
    bool ok = false;
    std::vector<f3dxEffect*> effects = Load(file, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_STREQ(effects[0]->Definition()->Name(), "Test");
    EXPECT_STREQ(effects[1]->Definition()->Name(), "Second");
    // Both definitions name the same two keys, so the second effect has to get the shader object
    // already made for the first, although the shader chunks stand in the file twice.
    EXPECT_EQ(effects[0]->Definition()->Shader(0), effects[1]->Definition()->Shader(0));

    // firstOnly reads exactly the first compressed chunk.
    std::vector<f3dxEffect*> first = Load(file, &ok, true);
    EXPECT_TRUE(ok);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_STREQ(first[0]->Definition()->Name(), "Test");
}

TEST_F(f3dxEffectPoolTest, PoolParametersAreAlignedByTheirSizeAndSharedBetweenEffects)
{
    using namespace EffectWriter;
    // Replaces the pool parameters of the test effect by the given ones and leaves its instance
    // parameters alone, so the pool layout below depends on nothing but the lists passed in.
    auto withPool = [](const char* name, std::vector<Parameter> poolParams) {
        Effect e = TestEffect();
        e.name = name;
        e.parameters.erase(std::remove_if(e.parameters.begin(), e.parameters.end(),
                                          [](const Parameter& p) { return BankOf(p.location) == kBankPool; }),
                           e.parameters.end());
        for (Parameter& p : poolParams)
            e.parameters.push_back(p);
        return e;
    };
    // The layout the pool should choose differs from the one in the file: p_a takes 0 to 4, p_b is
    // aligned to 16 and ends at 28, p_c fits right behind it at 28, and p_d starts at 32. In the
    // file p_c and p_d stand at 32 and 48, so their locations must be rewritten on loading.
    const uint16_t used = FlagsOf(kTypeFloat, 1, 1) | kFlagUsed;
    // 4 bytes, then 12 (to 16), 8 after another 4 (to 8 past it), and 4.
    Effect a = withPool("A", {{"p_a", Location(kBankPool, 0), 1, 4, used, Bytes(1.0f)},
                              {"p_b", Location(kBankPool, 16), 1, 12, used, {}},
                              {"p_c", Location(kBankPool, 32), 1, 4, used, {}},
                              {"p_d", Location(kBankPool, 48), 1, 8, used, {}}});
    // The second effect shares p_a (adds the state flag) and reads an unlisted pool word.
    Effect b = withPool("B", {{"p_a", Location(kBankPool, 0), 1, 4, uint16_t(used | kFlagFeedsState), {}}});
    // No parameter describes offset 64. The load must still succeed, and the count of four further
    // down shows that such a word does not become a pool parameter.
    b.techniques[0].stencilRef = Location(kBankPool, 64);
    bool ok = false;
    ASSERT_EQ(Load(TestFile(false, a), &ok).size(), 1u);
    ASSERT_TRUE(ok);
    std::vector<f3dxEffect*> effects = Load(TestFile(false, b), &ok);
    ASSERT_EQ(effects.size(), 1u);
    ASSERT_TRUE(ok);

    // The second effect lists p_a alone, so finding p_b, p_c and p_d through it proves that the
    // lookup with true reaches the whole pool, not just the effect's own list.
    auto find = [&](const char* name) { return effects[0]->FindParameter(name, true); };
    ASSERT_TRUE(find("p_a") && find("p_b") && find("p_c") && find("p_d"));
    EXPECT_EQ(find("p_a")->location, Location(kBankPool, 0));
    EXPECT_EQ(find("p_b")->location, Location(kBankPool, 16));
    EXPECT_EQ(find("p_c")->location, Location(kBankPool, 28));
    EXPECT_EQ(find("p_d")->location, Location(kBankPool, 32));
    // The flag came with the second file while the parameter was made by the first, so a shared
    // parameter has to collect the flags of both.
    EXPECT_TRUE(find("p_a")->flags & kFlagFeedsState);
    EXPECT_EQ(pool->PoolParameterCount(), 4u);
    // The second file gives p_a no default. Reading 1.0 through the second effect shows that the
    // value set by the first file is shared and was not cleared by the later load.
    float value = 0;
    std::memcpy(&value, effects[0]->ValueAddress(find("p_a")->location), 4);
    EXPECT_EQ(value, 1.0f);
    EXPECT_EQ(effects[0]->FindParameter("p_a", false), nullptr);
    EXPECT_NE(effects[0]->FindParameter("g_tint", false), nullptr);
}

TEST_F(f3dxEffectPoolTest, InterningFoldsInstancesWithEqualContents)
{
    std::vector<f3dxEffect*> effects = Load(TestFile(false));
    ASSERT_EQ(effects.size(), 1u);
    // Interning hands back the instance that stands for these contents; as the first of its kind,
    // the loaded effect becomes that instance itself.
    f3dxEffect* base = pool->InternEffect(effects[0]);
    loaded.clear();  // the interned instance carries the reference now
    // Both copies start with contents equal to base. One stays so and must fold; the other gets a
    // new tint and must remain separate.
    auto* same = new f3dxEffect(*base);
    auto* other = new f3dxEffect(*base);
    const float red[4] = {1, 0, 0, 1};
    other->SetRawValue(other->FindParameter("g_tint", false), red);

    // The reference held on same turns into a second one on base, hence the count of 2. After this
    // call same must not be used again, as base has taken its place.
    EXPECT_EQ(pool->InternEffect(same), base);
    EXPECT_EQ(base->RefCount(), 2u);
    f3dxEffect* otherInterned = pool->InternEffect(other);
    EXPECT_EQ(otherInterned, other);
    EXPECT_EQ(pool->InternedCount(), 2u);
    // Two releases for base, one for its own reference and one for the folded copy, and one for
    // other. An instance count of zero afterwards shows that the folded copy was destroyed too.
    base->Release();
    base->Release();
    other->Release();
    EXPECT_EQ(pool->InternedCount(), 0u);
    EXPECT_EQ(pool->InstanceCount(), 0u);

    // With an instance bank under 4 bytes every instance of the definition folds into the first.
    EffectWriter::Effect tiny = TestEffect();
    // With an empty instance bank no location in it is valid, so the parameters, states, pairs and
    // slots go as well, and the technique is replaced by one with a single variant and no
    // selectors.
    tiny.instanceSize = 0;
    tiny.parameters.clear();
    tiny.states.clear();
    tiny.samplerPairs.clear();
    tiny.resourceSlots.clear();
    tiny.techniques[0] = EffectWriter::Technique{"Main", 3, 3, 3, 3, 3, 3, 3, {}, {EffectWriter::Variant{}}};
    std::vector<f3dxEffect*> t = Load(TestFile(false, tiny));
    ASSERT_EQ(t.size(), 1u);
    loaded.clear();
    f3dxEffect* first = pool->InternEffect(t[0]);
    EXPECT_EQ(pool->InternEffect(new f3dxEffect(*first)), first);
    EXPECT_EQ(first->RefCount(), 2u);
    first->Release();
    first->Release();
}

// Fixture with one loaded effect and everything a draw needs. The texture is created but not set
// on the effect, so a test has to call SetImage before Apply can succeed.
class f3dxEffectApply : public EffectPoolFixture
{
protected:
    void SetUp() override
    {
        EffectPoolFixture::SetUp();
        std::vector<f3dxEffect*> effects = Load(TestFile(true));
        ASSERT_EQ(effects.size(), 1u);
        effect = effects[0];
        context = device->ImmediateContext();
        const uint8_t texels[16] = {};
        f3dTextureInitData init = {texels, 8, 16};
        texture = device->CreateTexture2D(35, 2, 2, 1, 0, 0, 1, &init);
        target = device->CreateRenderTarget(35, 4, 4, 0x6);
        f3dVertexElementDesc elements[2] = {{6, "POSITION", 0}, {11, "TEXCOORD", 0}};
        layout = device->GetInputLayout(elements, 2, 1);
        // Five floats a vertex give the stride of 20 bytes passed below. The positions can all be
        // zero because the recording device is judged by its calls, not by pixels.
        const float quad[4][5] = {};
        vertices = device->CreateBuffer(0, 4, kf3dBuffer_Vertex | kf3dBuffer_Immutable, 20, quad);
        context->SetRenderTarget(0, target);
        context->SetVertexBuffer(0, vertices, 0, layout);
    }
    void TearDown() override
    {
        // The context is unbound before the releases, so no slot still names an object whose last
        // reference goes. The base TearDown comes last because these objects were made by its
        // device.
        context->UnbindAll();
        for (f3dObject* o : {static_cast<f3dObject*>(vertices), static_cast<f3dObject*>(layout),
                             static_cast<f3dObject*>(target), static_cast<f3dObject*>(texture)})
            if (o)
                o->Release();
        EffectPoolFixture::TearDown();
    }
    // Answers whether the effect took the texture. SetResources expects an array of objects even
    // for a single element, hence the wrapper.
    bool SetImage(f3dTexture* t)
    {
        void* objects[1] = {t};
        return effect->SetResources(effect->FindParameter("t_image", false), objects, 1);
    }

    f3dxEffect* effect = nullptr;
    f3dContext* context = nullptr;
    f3dTexture* texture = nullptr;
    f3dView* target = nullptr;
    f3dInputLayout* layout = nullptr;
    f3dBuffer* vertices = nullptr;
};

TEST_F(f3dxEffectApply, ApplyBindsTheVariantAndARepeatSendsOnlyWhatChanged)
{
    ASSERT_TRUE(SetImage(texture));
    ASSERT_TRUE(effect->Apply());
    f3dShader* vs = effect->Definition()->Shader(0);
    ASSERT_NE(vs, nullptr);
    EXPECT_EQ(effect->GetVertexShader(), vs);
    // The first index is the shader stage, 1 for pixel, and the second the slot within it.
    EXPECT_EQ(context->Slots().textures[1][0], texture);
    ASSERT_NE(context->Slots().samplers[1][0], nullptr);
    context->Draw(4, 2);
    // There is no earlier "Draw" here, so the list reaches back to the start of the log and
    // includes the calls that created resources. That is why these calls are searched for, while
    // the later draws are compared exactly.
    std::vector<std::string> first = CallsOfLastDraw(platform.Log());
    for (const char* call : {"Map", "VSSetConstantBuffers", "VSSetShader", "PSSetShader", "PSSetSamplers", "PSSetShaderResources"})
        EXPECT_NE(std::find(first.begin(), first.end(), call), first.end()) << call;

    // Nothing changed: the second draw sends only itself.
    ASSERT_TRUE(effect->Apply());
    context->Draw(4, 2);
    EXPECT_EQ(CallsOfLastDraw(platform.Log()), std::vector<std::string>{});

    // A new tint maps the constants again; nothing else goes out.
    const float tint[4] = {0.5f, 1, 1, 1};
    effect->SetRawValue(effect->FindParameter("g_tint", false), tint);
    ASSERT_TRUE(effect->Apply());
    context->Draw(4, 2);
    EXPECT_EQ(CallsOfLastDraw(platform.Log()), (std::vector<std::string>{"Map", "Unmap"}));

    // Turning blending on rebuilds the blend state from the value: a new state, sent alone.
    const int32_t on = 1;
    // The tint has not changed since the previous draw, so Map must be absent from this list: a
    // value that feeds a state must not cause the constants to be sent again.
    effect->SetRawValue(effect->FindParameter("g_alphaBlend", false), &on);
    ASSERT_TRUE(effect->Apply());
    context->Draw(4, 2);
    EXPECT_EQ(CallsOfLastDraw(platform.Log()), (std::vector<std::string>{"CreateBlendState", "OMSetBlendState"}));
}

TEST_F(f3dxEffectApply, SelectorsEnableAndMissingBindingsFailApply)
{
    // No texture yet: the pair cannot be made and Apply fails.
    EXPECT_FALSE(effect->Apply());
    ASSERT_TRUE(SetImage(texture));
    ASSERT_TRUE(effect->Apply());

    const int32_t values[] = {2, -1, 1};  // one above the maximum, below the minimum, an unbuilt variant
    f3dxEffectParam* mode = effect->FindParameter("c_mode", false);
    for (int32_t v : values)
    {
        context->SetBlendState(nullptr);
        effect->SetRawValue(mode, &v);
        EXPECT_FALSE(effect->Apply()) << v;
        // A failed Apply must also leave no shader to fetch, so that a caller cannot pick up the
        // one from the last successful Apply.
        EXPECT_EQ(effect->GetVertexShader(), nullptr) << v;
    }
    // The selector goes back to a built variant before g_enable is cleared; otherwise the failure
    // would not show that the enable value alone stops Apply.
    const int32_t zero = 0;
    effect->SetRawValue(mode, &zero);
    effect->SetRawValue(effect->FindParameter("g_enable", false), &zero);
    EXPECT_FALSE(effect->Apply());
    const int32_t one = 1;
    effect->SetRawValue(effect->FindParameter("g_enable", false), &one);
    // The technique is chosen on the pool, not on the effect. Going back to 0 makes Apply succeed
    // with no value set again, so the failure left nothing behind.
    pool->SetTechnique(1);
    EXPECT_FALSE(effect->Apply());
    pool->SetTechnique(0);
    EXPECT_TRUE(effect->Apply());

    // A failed constant map fails Apply.
    const float tint[4] = {0.25f, 1, 1, 1};
    // The tint must change first: unchanged constants are not mapped, and the failing Map would
    // not be reached. The failure covers one call, so the next Apply goes through.
    effect->SetRawValue(effect->FindParameter("g_tint", false), tint);
    platform.FailCall("Map", kGpuFail);
    EXPECT_FALSE(effect->Apply());
    EXPECT_TRUE(effect->Apply());
}

TEST_F(f3dxEffectApply, BlendFactorStencilAndResourcesOfTheTechnique)
{
    ASSERT_TRUE(SetImage(texture));
    // The packed colour is split into red, green, blue, alpha order as fractions of 255: red 0xFF
    // gives 1.0 and alpha 0x80 gives 128 / 255, about 0.50196.
    const uint32_t factor = 0x80FF0000u;  // A 128, R 255
    // Wider than a byte on purpose: the low eight bits, 0xA7, are what reaches the context.
    const int32_t stencil = 0x1A7;
    effect->SetRawValue(effect->FindParameter("g_blendFactor", false), &factor);
    effect->SetRawValue(effect->FindParameter("g_stencil", false), &stencil);
    ASSERT_TRUE(effect->Apply());
    EXPECT_FLOAT_EQ(context->blendFactor[0], 1.0f);
    EXPECT_FLOAT_EQ(context->blendFactor[1], 0.0f);
    EXPECT_FLOAT_EQ(context->blendFactor[2], 0.0f);
    EXPECT_FLOAT_EQ(context->blendFactor[3], 0.5019608f);
    EXPECT_EQ(context->stencilRef, 0xA7);

    // The texture is held by the value and its pair; clearing the value drops both references.
    const uint32_t held = texture->RefCount();
    // Three references at the least: the test's own, the one of the value and the one of the pair.
    EXPECT_GE(held, 3u);
    void* none[1] = {nullptr};
    ASSERT_TRUE(effect->SetResources(effect->FindParameter("t_image", false), none, 0));
    EXPECT_EQ(effect->GetParameterElement(effect->FindParameter("t_image", false), 0), nullptr);
    EXPECT_FALSE(effect->Apply());
    // Read after the failed Apply, by which time both the value and the pair must have let go,
    // leaving two fewer than before.
    EXPECT_EQ(texture->RefCount(), held - 2);
    // Plain setters refuse object parameters and the other way round.
    EXPECT_FALSE(effect->SetRawValue(effect->FindParameter("t_image", false), &factor));
    EXPECT_FALSE(effect->SetResources(effect->FindParameter("g_tint", false), none, 1));
}

TEST_F(f3dxEffectApply, ValidateReportsTheFirstUnboundTexture)
{
    // Joins the name, the message and the type name of the parent frame into one string, so a
    // single comparison checks all three. It reads frame.parent, so a report needs a parent frame.
    struct Reporter : f3dxValidationReporter
    {
        std::vector<std::string> messages;
        void Report(const f3dxValidationFrame& frame, const char* message) override
        {
            messages.push_back(std::string(frame.name) + ": " + message + " (" + frame.parent->typeName + ")");
        }
    } reporter;
    EXPECT_FALSE(effect->Validate(&reporter, nullptr));
    EXPECT_EQ(reporter.messages, std::vector<std::string>{"t_image: Texture is not bound (f3dxEffect)"});
    ASSERT_TRUE(SetImage(texture));
    reporter.messages.clear();
    EXPECT_TRUE(effect->Validate(&reporter, nullptr));
    EXPECT_TRUE(reporter.messages.empty());
}

TEST_F(f3dxEffectPoolTest, AnEffectWhoseBlockNeedsMoreThan2048FixupsLoads)
{
    EffectWriter::Effect e = TestEffect();
    // The bank is enlarged to hold the added values: the last starts at 0x60 + 4 * 2099 = 8492 and
    // ends at 8496, well below 0x4000 = 16384.
    e.instanceSize = 0x4000;
    for (uint32_t i = 0; i < 2100; ++i)
        e.parameters.push_back({"g_extra" + std::to_string(i), Inst(0x60 + 4 * i), 1, 4,
                                uint16_t(FlagsOf(kTypeFloat, 1, 1) | kFlagUsed), {}});
    std::vector<f3dxEffect*> effects = Load(TestFile(true, e));
    ASSERT_EQ(effects.size(), 1u);
    // The 10 are the parameters of the test effect itself. Looking up the last one added shows
    // that the far end of the block was put right as well.
    EXPECT_EQ(effects[0]->Definition()->ParameterCount(), 2100u + 10u);
    EXPECT_NE(effects[0]->FindParameter("g_extra2099", false), nullptr);
}

// Damaged files make no effect and end the load: each case changes one thing of a good file.
TEST_F(f3dxEffectPoolTest, DamagedFilesAreRefused)
{
    using EffectWriter::Effect;
    std::vector<std::pair<const char*, std::vector<uint8_t>>> cases;
    // Each case starts from a fresh test effect, so changes do not add up. The change is a plain
    // function pointer, so the lambdas passed in cannot capture anything.
    auto effectCase = [&](const char* name, void (*change)(Effect&)) {
        Effect e = TestEffect();
        change(e);
        cases.push_back({name, TestFile(false, e)});
    };
    effectCase("program writes past its target", [](Effect& e) { e.techniques[0].variants[0].vertex.constantBytes = 16; });
    // The copy of 16 bytes starts 8 before the end of the instance bank, so its second half would
    // lie outside.
    effectCase("program reads past its bank", [](Effect& e) {
        e.techniques[0].variants[0].vertex.constants[0] = FillOp(kFillCopy16, 16, Inst(kInstanceSize - 8));
    });
    // The bank's size is the first offset past its end, the smallest one that must be refused.
    effectCase("location past its bank", [](Effect& e) { e.techniques[0].enable = Inst(kInstanceSize); });
    // Four bytes into g_tint is its second float, so the state object would overwrite part of a
    // plain value.
    effectCase("object over a plain value", [](Effect& e) { e.states[1].location = Inst(kTint + 4); });
    effectCase("pair over a texture", [](Effect& e) { e.samplerPairs[0].pair = Inst(kImage); });
    // Same kind of object, but four bytes into the slot of the image: the two overlap without
    // being the same slot.
    effectCase("object half over another", [](Effect& e) { e.resourceSlots.push_back({Inst(kImage + 4), kKindTexture}); });
    // The file holds two shaders, so index 2 is the first one outside. The next case uses index 0,
    // which exists but is the vertex shader.
    effectCase("shader index outside the table", [](Effect& e) { e.techniques[0].variants[0].pixel.shader = 2; });
    effectCase("stage shader of the other stage", [](Effect& e) { e.techniques[0].variants[0].pixel.shader = 0; });
    effectCase("variant count not the product", [](Effect& e) { e.techniques[0].variants.pop_back(); });
    effectCase("bind slot past the stage", [](Effect& e) { e.techniques[0].variants[0].pixel.pairs[0].textureSlot = 64; });
    // 255 elements of 255 bytes are 65025 bytes, rounded up to 65040 for the next multiple of 16.
    // The second parameter adds 64 * 16 = 1024 bytes behind that and would end at offset 66080.
    effectCase("full pool bank", [](Effect& e) {
        e.parameters.push_back({"g_huge", Location(kBankPool, 16), 255, 255, uint16_t(FlagsOf(kTypeFloat, 1, 1)), {}});
        e.parameters.push_back({"g_huge2", Location(kBankPool, 16 + 65040), 64, 16, uint16_t(FlagsOf(kTypeFloat, 1, 1)), {}});
    });
    effectCase("missing shader chunk", [](Effect& e) { e.shaderKeys[1][0] = 0x1234; });

    const std::vector<uint8_t> good = TestFile(false);
    {
        // A bare chunk header of 12 bytes whose size field, at byte 8, counts the header itself.
        // The good effect in front of it has already been made when the load stops.
        cases.push_back({"unknown chunk", Concat({good, {'x', 'x', 0, 0, 0, 0, 0, 0, 12, 0, 0, 0}})});
    }
    {
        std::vector<uint8_t> b = good;
        // The last chunk still claims its full size while five of its bytes are gone.
        b.resize(b.size() - 5);
        cases.push_back({"chunk past the stream", b});
    }
    {
        // The effect chunk's size below its header.
        std::vector<uint8_t> fx = EffectWriter::WriteEffectChunk(TestEffect());
        // The size is little-endian and includes the 12-byte header, so 8 is too small even for an
        // empty chunk.
        fx[8] = 8, fx[9] = fx[10] = fx[11] = 0;
        cases.push_back({"chunk size below its header", Concat({FakeShader(kVertexKey, 0), FakeShader(kPixelKey, 1), fx})});
    }
    {
        std::vector<uint8_t> nested = TestFile(false);
        // The innermost file is plain, so the loop gives exactly kMaxNesting layers, and that
        // number is itself already refused.
        for (uint32_t i = 0; i < f3dxEffectPool::kMaxNesting; ++i)
            nested = EffectWriter::WriteDeflateChunk(nested);
        cases.push_back({"deflate nested too deep", nested});
    }
    {
        // A definition pointer field moved outside its block: the technique table pointer.
        std::vector<uint8_t> fx = EffectWriter::WriteEffectChunk(TestEffect());
        const size_t header = 12 + 4 + 16;
        // The field is copied out and back with memcpy because its place in the byte vector need
        // not be aligned for a 64-bit value. Adding 1 MiB carries it far beyond the small block.
        uint64_t p;
        std::memcpy(&p, fx.data() + header + kDefTechniques, 8);
        p += 1u << 20;
        std::memcpy(fx.data() + header + kDefTechniques, &p, 8);
        cases.push_back({"pointer outside the block", Concat({FakeShader(kVertexKey, 0), FakeShader(kPixelKey, 1), fx})});
    }
    {
        std::vector<uint8_t> d = EffectWriter::WriteDeflateChunk(TestFile(false));
        // Byte 12 is the first behind the chunk header. Flipping one bit changes the size whatever
        // it was, while the compressed data stays intact.
        d[12] ^= 0x40;  // the inflated size
        cases.push_back({"deflate of the wrong size", d});
    }

    for (const auto& [name, bytes] : cases)
    {
        // Starts as true so that Load has to report the failure itself. All cases share one pool,
        // so anything left over by a refused file would show in the instance count below.
        bool ok = true;
        EXPECT_TRUE(Load(bytes, &ok).empty() || std::string(name) == "unknown chunk") << name;
        EXPECT_FALSE(ok) << name;
    }
    EXPECT_EQ(pool->InstanceCount(), 1u);  // the good effect before the unknown chunk
    bool ok = false;
    // A last good load proves that the pool still works after all the refused files.
    EXPECT_EQ(Load(good, &ok).size(), 1u);
    EXPECT_TRUE(ok);
}

// LoadFile reads through the file system; it answers whether the file opened, whatever it holds.
TEST_F(f3dxEffectPoolTest, LoadFileReadsAnEffectFileThroughTheFileSystem)
{
    // A writable array, as mkdtemp puts the real name in place of the X characters. The
    // configuration then maps \Scratch to this folder, which must happen before LoadFile is
    // called.
    char folder[] = "/tmp/kestro_effects_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    TempMountConfig config(folder);
    fFileIO::Initialise(&config);
    const std::vector<uint8_t> good = TestFile(true);
    std::vector<uint8_t> damaged = good;
    damaged.resize(damaged.size() / 2);
    for (const auto& [name, bytes] : {std::make_pair("good.fxo", good), std::make_pair("damaged.fxo", damaged)})
    {
        FILE* f = fopen((std::string(folder) + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    fArray<f3dxEffect*> out;
    EXPECT_TRUE(pool->LoadFile("\\Scratch\\good.fxo", out));
    EXPECT_EQ(out.Count(), 1u);
    // Half a file opens but yields no effect, so the answer is true and the count stays 1. The
    // array keeps its earlier entry, as LoadFile does not clear it.
    EXPECT_TRUE(pool->LoadFile("\\Scratch\\damaged.fxo", out));
    EXPECT_EQ(out.Count(), 1u);
    EXPECT_FALSE(pool->LoadFile("\\Scratch\\missing.fxo", out));
    // The effects join the fixture's list, which looks after their release like that of those from
    // Load.
    for (f3dxEffect* e : out)
        loaded.push_back(e);
    fFileIO::Shutdown();
    EXPECT_EQ(system((std::string("rm -rf '") + folder + "'").c_str()), 0);
}
