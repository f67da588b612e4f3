// Effect files for the effect tests, written by the project's effect writer: a test effect with a
// selector, an enable switch, a blend state fed by a value, a point sampler paired with a texture,
// vertex constants (tint and offset) and a pool parameter; and a pool on a recording device.
#pragma once

#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dInputLayout.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"
#include "tools/effect_writer/EffectFileWriter.h"
#include "tools/effect_writer/ShaderChunkWriter.h"

#include "DeviceTestSupport.h"
#include "VulkanDeviceFixture.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace EffectTest
{
using namespace f3dxFormat;
using EffectWriter::FillProgram;

constexpr uint32_t kVertexKey = 0x56455254, kPixelKey = 0x50495845, kBouncePixelKey = 0x424F554E;

// Instance bank offsets of the test effect.
constexpr uint32_t kTint = 0x00, kOffset = 0x10, kImage = 0x20, kSampler = 0x28, kPair = 0x30, kMode = 0x38,
                   kEnable = 0x3C, kBlend = 0x40, kBlendFactor = 0x48, kStencil = 0x4C, kAlphaBlend = 0x50,
                   kInstanceSize = 0x60;

inline uint16_t Inst(uint32_t offset) { return Location(kBankInstance, offset); }

template <typename T>
std::vector<uint8_t> Bytes(const T& v)
{
    std::vector<uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

// Shader chunks with stand-in byte code (the recording back end takes any).
inline std::vector<uint8_t> FakeShader(uint32_t key, uint16_t stage)
{
    EffectWriter::ShaderChunk c;
    c.key[0] = key;
    c.stage = stage;
    if (stage == 0)
        c.signature = {{"POSITION0", 1, 0, 3}, {"TEXCOORD0", 6, 0, 3}};
    else
        c.textureSlots = 1;
    c.spirv = {0x07230203u, 0x10000u, 0, 1, 0};
    return EffectWriter::WriteShaderChunk(c);
}

inline EffectWriter::Effect TestEffect()
{
    using namespace EffectWriter;
    Effect e;
    e.name = "Test";
    e.sourcePath = "Shaders\\Test.fx";
    e.instanceSize = kInstanceSize;
    e.definitionSize = 8;
    e.shaderKeys = {{kVertexKey, 0, 0, 0, 0}, {kPixelKey, 0, 0, 0, 0}};
    const float white[4] = {1, 1, 1, 1};
    const int32_t one = 1;
    e.parameters = {
        {"g_tint", Inst(kTint), 1, 16, uint16_t(FlagsOf(kTypeVector, 1, 4) | kFlagUsed), Bytes(white)},
        {"g_offset", Inst(kOffset), 1, 16, uint16_t(FlagsOf(kTypeVector, 1, 4) | kFlagUsed), {}},
        {"t_image", Inst(kImage), 1, 8, uint16_t(FlagsOf(kTypeTexture, 1, 1) | kFlagUsed | kFlagFeedsSamplerPair), {}},
        {"c_mode", Inst(kMode), 1, 4, uint16_t(FlagsOf(kTypeInt, 1, 1) | kFlagUsed), {}},
        {"g_enable", Inst(kEnable), 1, 4, uint16_t(FlagsOf(kTypeBool, 1, 1) | kFlagUsed), Bytes(one)},
        {"g_blendFactor", Inst(kBlendFactor), 1, 4, uint16_t(FlagsOf(kTypeInt, 1, 1) | kFlagUsed), {}},
        {"g_stencil", Inst(kStencil), 1, 4, uint16_t(FlagsOf(kTypeInt, 1, 1) | kFlagUsed), {}},
        {"g_alphaBlend", Inst(kAlphaBlend), 1, 4, uint16_t(FlagsOf(kTypeBool, 1, 1) | kFlagUsed | kFlagFeedsState), {}},
        {"s_filter", Location(kBankDefinition, 0), 1, 4, uint16_t(FlagsOf(kTypeInt, 1, 1) | kFlagUsed | kFlagFeedsState), {}},
        {"s_address", Location(kBankDefinition, 4), 1, 4, uint16_t(FlagsOf(kTypeInt, 1, 1) | kFlagUsed | kFlagFeedsState),
         Bytes(int32_t(2))},
        {"g_time", Location(kBankPool, 0), 1, 4, uint16_t(FlagsOf(kTypeFloat, 1, 1) | kFlagUsed), Bytes(0.25f)},
    };
    // Point sampler, clamped.
    e.states.push_back({{FillOp(kFillCopy, 4, Location(kBankDefinition, 0)), FillOp(kFillCopy, 4, Location(kBankDefinition, 4)),
                         FillOp(kFillCopy, 4, Location(kBankDefinition, 4)), FillOp(kFillCopy, 4, Location(kBankDefinition, 4)),
                         FillOp(kFillEnd, 32, kNoLocation)},
                        Inst(kSampler), kKindSampler});
    // Blend enable of target 0 from g_alphaBlend.
    e.states.push_back({{FillOp(kFillSkip, 8, kNoLocation), FillOp(kFillNarrow, 4, Inst(kAlphaBlend)), FillOp(kFillEnd, 39, kNoLocation)},
                        Inst(kBlend), kKindBlend});
    e.samplerPairs.push_back({Inst(kPair), Inst(kImage), Inst(kSampler)});
    e.resourceSlots = {{Inst(kImage), kKindTexture}, {Inst(kSampler), kKindSampler}, {Inst(kPair), kKindSamplerPair},
                       {Inst(kBlend), kKindBlend}};
    Technique t;
    t.name = "Main";
    t.enable = Inst(kEnable);
    t.blend = Inst(kBlend);
    t.blendFactor = Inst(kBlendFactor);
    t.stencilRef = Inst(kStencil);
    t.selectors = {{"c_mode", Inst(kMode), 0, 1}};
    Variant v;
    v.vertex.shader = 0;
    v.vertex.constants = {FillOp(kFillCopy16, 16, Inst(kTint)), FillOp(kFillCopy16, 16, Inst(kOffset)),
                          FillOp(kFillEnd, 0, kNoLocation)};
    v.vertex.constantBytes = 32;
    v.pixel.shader = 1;
    v.pixel.pairs = {{"t_image", Inst(kPair), 0, 0}};
    Variant unbuilt;
    unbuilt.built = false;
    t.variants = {v, unbuilt};
    e.techniques.push_back(t);
    return e;
}

inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The textured quad's four corners over the whole target ({position, texture coordinate}) and their
// input layout, for effects drawn with the textured quad's vertex shader.
struct TexturedQuad
{
    explicit TexturedQuad(f3dDevice* device)
    {
        const f3dVertexElementDesc elements[2] = {{6, "POSITION", 0}, {11, "TEXCOORD", 0}};
        layout = device->GetInputLayout(elements, 2, 1);
        const float quad[4][5] = {{-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, -1, 0, 1, 1}, {-1, -1, 0, 0, 1}};
        vertices = device->CreateBuffer(0, 4, kf3dBuffer_Vertex | kf3dBuffer_Immutable, 20, quad);
    }
    ~TexturedQuad()
    {
        if (vertices)
            vertices->Release();
        if (layout)
            layout->Release();
    }
    TexturedQuad(const TexturedQuad&) = delete;
    TexturedQuad& operator=(const TexturedQuad&) = delete;
    // Clears the target black and draws the quad into it with the effect; false when the effect
    // does not apply.
    bool Draw(f3dContext* context, f3dView* target, f3dxEffect* effect)
    {
        context->SetRenderTarget(0, target);
        context->SetVertexBuffer(0, vertices, 0, layout);
        context->Clear(0x1, 0xFF000000u, 0.0f, 0);
        if (!effect->Apply())
            return false;
        context->Draw(6, 1);
        return true;
    }

    f3dInputLayout* layout = nullptr;
    f3dBuffer* vertices = nullptr;
};

// Loads an effect file that holds one effect; null unless it loads with exactly one.
inline f3dxEffect* LoadOneEffect(f3dxEffectPool* pool, const std::vector<uint8_t>& file)
{
    fMemoryStream stream(file.data(), file.size());
    fArray<f3dxEffect*> effects;
    if (!pool->Load(stream, effects, false) || effects.Count() != 1)
    {
        for (f3dxEffect* e : effects)
            e->Release();
        return nullptr;
    }
    return effects[0];
}

// The global effect and a scene-lit test effect on a pool of their own: the test effect drawn by
// the textured quad's vertex shader and a pixel shader that shades with the scene's lights, whose
// constants follow the quad's in the draw's block. Each is null when it did not load (error says
// why for the shaders); all are released together.
struct SceneLitEffects
{
    // `aerial`: the pixel stage also samples the froxel volume (AddSceneAerialTexture).
    // `bouncePixelSpirv`: the light propagation volume's reading variant (AddSceneLightPropagation).
    // `tiles`: the pixel stage reads the forward-plus lists (AddSceneLocalLightTiles).
    SceneLitEffects(f3dDevice* device, const char* vertexSpirv, const char* pixelSpirv, bool aerial = false,
                    const char* bouncePixelSpirv = nullptr, bool tiles = false)
        : pool(new f3dxEffectPool(device))
    {
        std::vector<uint8_t> vs, ps, bounce;
        const uint64_t bounceSlots = 7ull << EffectWriter::kSceneLightPropagationSlot;
        if (!EffectWriter::ShaderChunkFromSpirvFile(vertexSpirv, kVertexKey, 0, 0, vs, &error) ||
            !EffectWriter::ShaderChunkFromSpirvFile(pixelSpirv, kPixelKey, 1, aerial ? 1ull << EffectWriter::kSceneAerialSlot : 0,
                                                    ps, &error, tiles ? EffectWriter::kSceneLocalLightTileSlots : 0) ||
            (bouncePixelSpirv &&
             !EffectWriter::ShaderChunkFromSpirvFile(bouncePixelSpirv, kBouncePixelKey, 1, bounceSlots, bounce, &error)))
            return;
        global = LoadOneEffect(pool, EffectWriter::WriteEffectFile({}, EffectWriter::GlobalIncludeEffect(false), false));
        EffectWriter::Effect lit = TestEffect();
        lit.name = "SceneLit";
        EffectWriter::Variant& v = lit.techniques[0].variants[0];
        v.pixel.pairs.clear();
        EffectWriter::AddSceneLighting(lit, v.vertex);
        if (aerial)
            EffectWriter::AddSceneAerialTexture(lit);
        if (tiles)
            EffectWriter::AddSceneLocalLightTiles(lit);
        std::vector<std::vector<uint8_t>> chunks = {vs, ps};
        if (bouncePixelSpirv)
        {
            lit.shaderKeys.push_back({kBouncePixelKey, 0, 0, 0, 0});
            EffectWriter::AddSceneLightPropagation(lit, lit.techniques[0], 1, 2);
            chunks.push_back(bounce);
        }
        effect = LoadOneEffect(pool, EffectWriter::WriteEffectFile(chunks, lit, false));
    }
    ~SceneLitEffects()
    {
        for (f3dxEffect* e : {effect, global})
            if (e)
                e->Release();
        pool->Release();
    }
    SceneLitEffects(const SceneLitEffects&) = delete;
    SceneLitEffects& operator=(const SceneLitEffects&) = delete;

    f3dxEffectPool* pool;
    f3dxEffect* global = nullptr;
    f3dxEffect* effect = nullptr;
    std::string error;
};

// Copies `bytes` of each listed texel of a target's row into out (one after another); false when
// the target cannot be read.
inline bool ReadTargetTexels(f3dView* target, uint32_t row, std::initializer_list<uint32_t> columns, uint32_t bytes,
                             void* out)
{
    f3dLockedRect r = target->Lock(0);
    if (!r.data)
        return false;
    uint8_t* to = static_cast<uint8_t*>(out);
    for (uint32_t column : columns)
    {
        std::memcpy(to, static_cast<uint8_t*>(r.data) + size_t(row) * r.rowPitch + size_t(column) * 4, bytes);
        to += bytes;
    }
    target->Unlock();
    return true;
}

// The shader chunks and the test effect, compressed or not.
inline std::vector<uint8_t> TestFile(bool compress, const EffectWriter::Effect& effect = TestEffect())
{
    return EffectWriter::WriteEffectFile({FakeShader(kVertexKey, 0), FakeShader(kPixelKey, 1)}, effect, compress);
}
} // namespace EffectTest

// A pool on the recording device; effects loaded through it are released at the end.
class EffectPoolFixture : public RecordingDeviceFixture
{
protected:
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        RecordingDeviceFixture::SetUp();
        pool = new f3dxEffectPool(device);
    }
    void TearDown() override
    {
        for (f3dxEffect* e : loaded)
            e->Release();
        loaded.clear();
        pool->Release();
        RecordingDeviceFixture::TearDown();
        SymbolTable::ReleaseGlobal();
    }
    // Loads bytes; the effects made are kept for release.
    std::vector<f3dxEffect*> Load(const std::vector<uint8_t>& bytes, bool* ok = nullptr, bool firstOnly = false)
    {
        fMemoryStream stream(bytes.data(), bytes.size());
        fArray<f3dxEffect*> out;
        const bool result = pool->Load(stream, out, firstOnly);
        if (ok)
            *ok = result;
        std::vector<f3dxEffect*> effects;
        for (f3dxEffect* e : out)
        {
            effects.push_back(e);
            loaded.push_back(e);
        }
        return effects;
    }

    f3dxEffectPool* pool = nullptr;
    std::vector<f3dxEffect*> loaded;
};

#if KESTRO_HAVE_VULKAN
// A device on the Vulkan driver with the global symbol table that effects intern their names in.
class EffectVulkanFixture : public VulkanDeviceFixture
{
protected:
    void SetUp() override
    {
        SymbolTable::CreateGlobal();
        VulkanDeviceFixture::SetUp();
    }
    void TearDown() override
    {
        VulkanDeviceFixture::TearDown();
        SymbolTable::ReleaseGlobal();
    }
};
#endif
