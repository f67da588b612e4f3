// Effect chunks laid out as the effect pool reads them: the fill-op pool right after the
// definition header, then names, techniques with their selectors, variants and binds, the state,
// sampler-pair and resource-slot records, the shader table and last the relocation list.
#include "tools/effect_writer/EffectFileWriter.h"

#include "kestro/src/platform/gpu/SpirvImageBindings.h"

#include <cctype>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace EffectWriter
{
using namespace f3dxFormat;

namespace
{
void PutLE(std::vector<uint8_t>& out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void ChunkHeader(std::vector<uint8_t>& out, uint64_t tag, uint16_t version, uint32_t size)
{
    PutLE(out, tag << 16 | version, 8);
    PutLE(out, size, 4);
}

size_t ProgramWords(const FillProgram& p) { return p.size(); }
} // namespace

uint32_t BlockBuilder::Alloc(uint32_t n, uint32_t align)
{
    const uint32_t at = uint32_t((data.size() + align - 1) / align * align);
    data.resize(at + n, 0);
    return at;
}

uint32_t BlockBuilder::String(const std::string& s)
{
    const uint32_t at = Alloc(uint32_t(s.size() + 1), 1);
    std::memcpy(data.data() + at, s.c_str(), s.size() + 1);
    return at;
}

void BlockBuilder::Pointer(uint32_t at, uint32_t target)
{
    Put<uint64_t>(at, target);
    fixups.push_back(at);
}

std::vector<uint8_t> BlockBuilder::Write() const
{
    std::vector<uint8_t> out;
    PutLE(out, kTagBlock << 16 | kVersionBlock, 8);
    PutLE(out, data.size(), 4);
    PutLE(out, fixups.size(), 4);
    out.insert(out.end(), data.begin(), data.end());
    while (out.size() % 8)
        out.push_back(0);
    for (uint32_t f : fixups)
        PutLE(out, f, 4);
    while (out.size() % 8)
        out.push_back(0);
    return out;
}

std::vector<uint8_t> WriteEffectChunk(const Effect& e)
{
    BlockBuilder d;
    d.Alloc(kDefHeaderBytes);
    std::vector<uint32_t> poolWords;  // location words of the block that name the pool bank
    auto location = [&](uint32_t at, uint16_t value) {
        d.Put<uint16_t>(at, value);
        if (BankOf(value) == kBankPool)
            poolWords.push_back(at);
    };
    // count records of recordBytes after a pointer field and its count (the next 8 bytes);
    // write(i, at) fills record i.
    auto records = [&](uint32_t pointerField, size_t count, uint32_t recordBytes, uint32_t align, auto write) {
        const uint32_t at = d.Alloc(uint32_t(count * recordBytes), align);
        if (count)
            d.Pointer(pointerField, at);
        d.Put<uint64_t>(pointerField + 8, count);
        for (size_t i = 0; i < count; ++i)
            write(i, at + uint32_t(i * recordBytes));
    };

    // Every program in one pool, in the order they are met below.
    size_t fillWords = 0;
    for (const StateRecord& s : e.states)
        fillWords += ProgramWords(s.program);
    for (const Technique& t : e.techniques)
        for (const Variant& v : t.variants)
            fillWords += ProgramWords(v.vertex.constants) + ProgramWords(v.pixel.constants);
    const uint32_t fillPool = d.Alloc(uint32_t(fillWords * 4), 4);
    uint32_t fillAt = fillPool;
    auto program = [&](uint32_t pointerAt, const FillProgram& p) {
        if (p.empty())
            return;
        d.Pointer(pointerAt, fillAt);
        // Fill ops are relocated through the fill-op pool, not the relocation list.
        for (uint32_t op : p)
        {
            d.Put<uint32_t>(fillAt, op);
            fillAt += 4;
        }
    };
    d.Pointer(kDefFillOps, fillPool);
    d.Put<uint64_t>(kDefFillOpCount, fillWords);

    d.Pointer(kDefName, d.String(e.name));
    d.Pointer(kDefSourcePath, d.String(e.sourcePath));

    const uint32_t techniques = d.Alloc(uint32_t(e.techniques.size() * kTechniqueBytes));
    if (!e.techniques.empty())
        d.Pointer(kDefTechniques, techniques);
    d.Put<uint64_t>(kDefTechniqueCount, e.techniques.size());
    for (size_t ti = 0; ti < e.techniques.size(); ++ti)
    {
        const Technique& t = e.techniques[ti];
        const uint32_t at = techniques + uint32_t(ti * kTechniqueBytes);
        d.Pointer(at + kTechName, d.String(t.name));
        d.Put<uint32_t>(at + kTechStageFlags, t.stageFlags);
        location(at + kTechEnable, t.enable);
        d.Put<uint16_t>(at + kTechReserved0, kNoLocation);
        location(at + kTechStencilRef, t.stencilRef);
        d.Put<uint16_t>(at + kTechReserved1, kNoLocation);
        location(at + kTechBlendFactor, t.blendFactor);
        location(at + kTechBlend, t.blend);
        location(at + kTechDepthStencil, t.depthStencil);
        location(at + kTechRasterizer, t.rasterizer);
        records(at + kTechSelectors, t.selectors.size(), kSelectorBytes, 8, [&](size_t si, uint32_t s) {
            d.Pointer(s + kSelName, d.String(t.selectors[si].name));
            location(s + kSelLocation, t.selectors[si].location);
            d.Put<uint8_t>(s + kSelMin, uint8_t(t.selectors[si].minimum));
            d.Put<uint8_t>(s + kSelMax, uint8_t(t.selectors[si].maximum));
        });
        const uint32_t table = d.Alloc(uint32_t(t.variants.size() * 8));
        if (!t.variants.empty())
            d.Pointer(at + kTechVariants, table);
        d.Put<uint64_t>(at + kTechVariantCount, t.variants.size());
        for (size_t vi = 0; vi < t.variants.size(); ++vi)
        {
            const Variant& v = t.variants[vi];
            if (!v.built)
                continue;
            const uint32_t record = d.Alloc(kVariantBytes);
            d.Pointer(table + uint32_t(vi * 8), record);
            for (int stage = 0; stage < 2; ++stage)
            {
                const Stage& st = stage == 0 ? v.vertex : v.pixel;
                const uint32_t sb = record + uint32_t(stage) * kStageBytes;
                d.Put<uint32_t>(sb + kStageShader, st.shader);
                program(sb + kStageProgram, st.constants);
                d.Put<uint16_t>(sb + kStageConstantOffset, st.constantOffset);
                d.Put<uint16_t>(sb + kStageConstantBytes, st.constantBytes);
                records(sb + kStagePairBinds, st.pairs.size(), kBindBytes, 8, [&](size_t i, uint32_t b) {
                    d.Pointer(b + kBindName, d.String(st.pairs[i].name));
                    location(b + kBindLocation, st.pairs[i].location);
                    d.Put<uint16_t>(b + kPairSamplerSlot, st.pairs[i].samplerSlot);
                    d.Put<uint16_t>(b + kPairTextureSlot, st.pairs[i].textureSlot);
                });
                records(sb + kStageBufferBinds, st.buffers.size(), kBindBytes, 8, [&](size_t i, uint32_t b) {
                    d.Pointer(b + kBindName, d.String(st.buffers[i].name));
                    location(b + kBindLocation, st.buffers[i].location);
                    d.Put<uint16_t>(b + kBufferSlot, st.buffers[i].slot);
                    d.Put<uint16_t>(b + kBufferFlags, st.buffers[i].flags);
                });
            }
        }
    }

    records(kDefResourceSlots, e.resourceSlots.size(), kResourceSlotBytes, 4, [&](size_t i, uint32_t r) {
        location(r, e.resourceSlots[i].location);
        d.Put<uint16_t>(r + 2, e.resourceSlots[i].kind);
    });
    records(kDefStates, e.states.size(), kStateBytes, 8, [&](size_t i, uint32_t r) {
        program(r + kStateProgram, e.states[i].program);
        location(r + kStateLocation, e.states[i].location);
        d.Put<uint16_t>(r + kStateKind, e.states[i].kind);
    });
    records(kDefSamplerPairs, e.samplerPairs.size(), kSamplerPairBytes, 2, [&](size_t i, uint32_t r) {
        location(r + 0, e.samplerPairs[i].pair);
        location(r + 2, e.samplerPairs[i].texture);
        location(r + 4, e.samplerPairs[i].sampler);
    });
    const uint32_t shaders = d.Alloc(uint32_t(e.shaderKeys.size() * 8));
    if (!e.shaderKeys.empty())
        d.Pointer(kDefShaderTable, shaders);
    d.Put<uint64_t>(kDefShaderCount, e.shaderKeys.size());
    d.Put<uint32_t>(kDefInstanceSize, e.instanceSize);
    d.Put<uint32_t>(kDefDefinitionSize, e.definitionSize);
    d.Put<uint16_t>(kDefMarker, 9);
    d.Put<uint16_t>(kDefMarker + 2, 1);
    const uint32_t relocations = d.Alloc(uint32_t(poolWords.size() * 8));
    if (!poolWords.empty())
        d.Pointer(kDefRelocations, relocations);
    d.Put<uint64_t>(kDefRelocationCount, poolWords.size());
    for (size_t i = 0; i < poolWords.size(); ++i)
        d.Pointer(relocations + uint32_t(i * 8), poolWords[i]);

    // The load-time block: parameters, the three banks' initial data and the shader keys.
    BlockBuilder l;
    l.Alloc(kLoadBytes);
    const uint32_t params = l.Alloc(uint32_t(e.parameters.size() * kParamBytes));
    if (!e.parameters.empty())
        l.Pointer(kLoadParams, params);
    l.Put<uint64_t>(kLoadParamCount, e.parameters.size());
    uint32_t poolSize = 0;
    for (const Parameter& p : e.parameters)
        if (BankOf(p.location) == kBankPool)
            poolSize = std::max(poolSize, OffsetOf(p.location) + uint32_t(p.count) * p.elementSize);
    const uint32_t instanceData = l.Alloc(e.instanceSize, 16);
    const uint32_t definitionData = l.Alloc(e.definitionSize, 16);
    const uint32_t poolData = l.Alloc(poolSize, 16);
    for (size_t i = 0; i < e.parameters.size(); ++i)
    {
        const Parameter& p = e.parameters[i];
        const uint32_t at = params + uint32_t(i * kParamBytes);
        l.Pointer(at + kParamName, l.String(p.name));
        l.Put<uint16_t>(at + kParamLocation, p.location);
        l.Put<uint8_t>(at + kParamCount, p.count);
        l.Put<uint8_t>(at + kParamElementSize, p.elementSize);
        l.Put<uint16_t>(at + kParamFlags, p.flags);
        const uint32_t bank = BankOf(p.location);
        const uint32_t base = bank == kBankInstance ? instanceData : bank == kBankDefinition ? definitionData : poolData;
        const uint32_t limit = bank == kBankInstance ? e.instanceSize : bank == kBankDefinition ? e.definitionSize : poolSize;
        if (bank != kBankNone)
            for (size_t b = 0; b < p.initial.size() && OffsetOf(p.location) + b < limit; ++b)
                l.data[base + OffsetOf(p.location) + b] = p.initial[b];
    }
    for (size_t b = 0; b < e.definitionInitial.size() && b < e.definitionSize; ++b)
        l.data[definitionData + b] = e.definitionInitial[b];
    l.Pointer(kLoadInstanceData, instanceData);
    l.Put<uint64_t>(kLoadInstanceSize, e.instanceSize);
    l.Pointer(kLoadDefinitionData, definitionData);
    l.Put<uint64_t>(kLoadDefinitionSize, e.definitionSize);
    l.Pointer(kLoadPoolData, poolData);
    const uint32_t keys = l.Alloc(uint32_t(e.shaderKeys.size() * kShaderKeyBytes), 4);
    if (!e.shaderKeys.empty())
        l.Pointer(kLoadShaderKeys, keys);
    l.Put<uint64_t>(kLoadShaderKeyCount, e.shaderKeys.size());
    for (size_t i = 0; i < e.shaderKeys.size(); ++i)
        for (int w = 0; w < 5; ++w)
            l.Put<uint32_t>(keys + uint32_t(i * kShaderKeyBytes) + uint32_t(w) * 4, e.shaderKeys[i][size_t(w)]);

    const std::vector<uint8_t> defBlock = d.Write(), loadBlock = l.Write();
    std::vector<uint8_t> out;
    ChunkHeader(out, kTagEffect, kVersionEffect, uint32_t(kChunkHeaderBytes + 4 + defBlock.size() + loadBlock.size()));
    PutLE(out, 0, 4);
    out.insert(out.end(), defBlock.begin(), defBlock.end());
    out.insert(out.end(), loadBlock.begin(), loadBlock.end());
    return out;
}

std::vector<uint8_t> WriteDeflateChunk(const std::vector<uint8_t>& inner)
{
    z_stream z = {};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> packed(deflateBound(&z, uLong(inner.size())) + 16);
    z.next_in = const_cast<Bytef*>(inner.data());
    z.avail_in = uInt(inner.size());
    z.next_out = packed.data();
    z.avail_out = uInt(packed.size());
    deflate(&z, Z_FINISH);
    packed.resize(z.total_out);
    deflateEnd(&z);
    std::vector<uint8_t> out;
    ChunkHeader(out, kTagDeflate, kVersionDeflate, uint32_t(packed.size()));
    PutLE(out, inner.size(), 4);
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

std::vector<uint8_t> WriteEffectFile(const std::vector<std::vector<uint8_t>>& shaderChunks, const Effect& effect,
                                     bool compress)
{
    std::vector<uint8_t> stream;
    for (const auto& c : shaderChunks)
        stream.insert(stream.end(), c.begin(), c.end());
    const std::vector<uint8_t> fx = WriteEffectChunk(effect);
    stream.insert(stream.end(), fx.begin(), fx.end());
    return compress ? WriteDeflateChunk(stream) : stream;
}

std::vector<uint8_t> WriteEffectFile(const std::vector<std::vector<uint8_t>>& shaderChunks,
                                     const std::vector<Effect>& effects, bool compress)
{
    std::vector<uint8_t> stream;
    for (const auto& c : shaderChunks)
        stream.insert(stream.end(), c.begin(), c.end());
    for (const Effect& effect : effects)
    {
        const std::vector<uint8_t> fx = WriteEffectChunk(effect);
        stream.insert(stream.end(), fx.begin(), fx.end());
    }
    return compress ? WriteDeflateChunk(stream) : stream;
}

void AddDefinitionSampler(Effect& e, uint16_t texture, uint16_t sampler, uint16_t pair)
{
    // The filter is definition word 0, every axis's address definition word 1.
    StateRecord s;
    s.kind = kKindSampler;
    s.location = sampler;
    s.program = {FillOp(kFillCopy, 4, Location(kBankDefinition, 0)), FillOp(kFillCopy, 4, Location(kBankDefinition, 4)),
                 FillOp(kFillCopy, 4, Location(kBankDefinition, 4)), FillOp(kFillCopy, 4, Location(kBankDefinition, 4)),
                 FillOp(kFillEnd, 32, kNoLocation)};
    e.states.push_back(s);
    e.samplerPairs.push_back({pair, texture, sampler});
    e.resourceSlots.push_back({texture, kKindTexture});
    e.resourceSlots.push_back({sampler, kKindSampler});
    e.resourceSlots.push_back({pair, kKindSamplerPair});
}

Effect MovieEffect()
{
    // Instance bank: three textures (8 bytes each), three point samplers, three pairs, g_params.
    const auto inst = [](uint32_t offset) { return Location(kBankInstance, offset); };
    Effect e;
    e.name = "fMovie";
    e.sourcePath = "Shaders\\fMovie.fx";
    e.instanceSize = 0x60;
    e.shaderKeys = {{kMovieVertexKey, 0, 0, 0, 0}, {kMoviePixelKey, 0, 0, 0, 0}};
    const char* textures[3] = {"t_Y", "t_U", "t_V"};
    Technique t;
    t.name = "Movie";
    Variant v;
    v.vertex.shader = 0;
    v.pixel.shader = 1;
    for (uint32_t i = 0; i < 3; ++i)
    {
        e.parameters.push_back({textures[i], inst(i * 8), 1, 8,
                                uint16_t(FlagsOf(kTypeTexture, 1, 1) | kFlagUsed | kFlagFeedsSamplerPair), {}});
        AddDefinitionSampler(e, inst(i * 8), inst(0x18 + i * 8), inst(0x30 + i * 8));
        v.pixel.pairs.push_back({textures[i], inst(0x30 + i * 8), uint16_t(i), uint16_t(i)});
    }
    e.definitionSize = 16;
    e.parameters.push_back({"s_filter", Location(kBankDefinition, 0), 1, 4,
                            uint16_t(FlagsOf(kTypeInt, 1, 1) | kFlagUsed | kFlagFeedsState), {0, 0, 0, 0}});
    e.parameters.push_back({"s_address", Location(kBankDefinition, 4), 1, 4,
                            uint16_t(FlagsOf(kTypeInt, 1, 1) | kFlagUsed | kFlagFeedsState), {2, 0, 0, 0}});
    e.parameters.push_back({"g_params", inst(0x50), 1, 16, uint16_t(FlagsOf(kTypeVector, 1, 4) | kFlagUsed), {}});
    v.vertex.constants = {FillOp(kFillCopy16, 16, inst(0x50)), FillOp(kFillEnd, 0, kNoLocation)};
    v.vertex.constantBytes = 16;
    t.variants.push_back(v);
    e.techniques.push_back(t);
    return e;
}

void AddInstanceState(Effect& e, uint32_t at, uint16_t kind, FillProgram program)
{
    StateRecord s;
    s.kind = kind;
    s.location = Location(kBankInstance, at);
    program.push_back(FillOp(kFillEnd, 0, kNoLocation));
    s.program = std::move(program);
    e.states.push_back(s);
    e.resourceSlots.push_back({s.location, kind});
}

void AddPixelTexture(Effect& e, const TextureBinding& b)
{
    const auto inst = [](uint32_t offset) { return Location(kBankInstance, offset); };
    const uint32_t texture = (e.instanceSize + 7) & ~7u, sampler = texture + 8, pair = texture + 16;
    e.instanceSize = texture + 24;
    e.parameters.push_back({b.name, inst(texture), 1, 8,
                            uint16_t(FlagsOf(kTypeTexture, 1, 1) | kFlagUsed | kFlagFeedsSamplerPair), {}});
    e.resourceSlots.push_back({inst(texture), kKindTexture});
    // The default sampler is linear and wrapped; a clamped one copies address code 2 onto its
    // three axes from a definition word of its own.
    FillProgram program;
    if (b.clamp)
    {
        const uint32_t word = (e.definitionSize + 3) & ~3u;
        e.definitionSize = word + 4;
        e.definitionInitial.resize(e.definitionSize, 0);
        e.definitionInitial[word] = 2;
        const uint16_t clamp = Location(kBankDefinition, word);
        program = {FillOp(kFillSkip, 4, kNoLocation), FillOp(kFillCopy, 4, clamp), FillOp(kFillCopy, 4, clamp),
                   FillOp(kFillCopy, 4, clamp)};
    }
    AddInstanceState(e, sampler, kKindSampler, std::move(program));
    e.samplerPairs.push_back({inst(pair), inst(texture), inst(sampler)});
    e.resourceSlots.push_back({inst(pair), kKindSamplerPair});
    for (Technique& t : e.techniques)
        for (Variant& v : t.variants)
            if (v.built)
                v.pixel.pairs.push_back({b.name, inst(pair), b.slot, b.slot});
}

bool CheckPixelTextures(const Effect& effect, const std::vector<TextureBinding>& bindings, const uint8_t* shapes,
                        std::string* error, uint32_t pixelShader)
{
    for (const Technique& t : effect.techniques)
        for (const Variant& v : t.variants)
        {
            if (!v.built || (pixelShader != kNoShader && v.pixel.shader != pixelShader))
                continue;
            uint64_t bound = 0;
            for (const PairBind& pair : v.pixel.pairs)
            {
                // The froxel volume is the one pool texture a scene stage samples in 3D.
                // The froxel volume and the light propagation volumes are the pool textures a scene
                // stage samples in 3D.
                uint8_t shape = pair.name == "gVolumeAtmosphericsTexture" || pair.name.rfind("gLightPropagationVolume", 0) == 0
                                    ? SpirvImages::kShape3D
                                    : SpirvImages::kShape2D;
                for (const TextureBinding& b : bindings)
                    if (b.name == pair.name)
                        shape = b.shape;
                if (pair.textureSlot >= SpirvImages::kBindings || shapes[pair.textureSlot] != shape)
                {
                    *error = effect.name + ": " + pair.name + " at slot " + std::to_string(pair.textureSlot) +
                             (pair.textureSlot < SpirvImages::kBindings && shapes[pair.textureSlot] != SpirvImages::kShapeNone
                                  ? " is not of the shape its shader declares"
                                  : " is not declared by its shader");
                    return false;
                }
                bound |= 1ull << pair.textureSlot;
            }
            for (uint32_t slot = 0; slot < SpirvImages::kBindings; ++slot)
                if (shapes[slot] != SpirvImages::kShapeNone && !(bound >> slot & 1))
                {
                    *error = effect.name + ": its shader samples slot " + std::to_string(slot) + ", which no texture fills";
                    return false;
                }
        }
    return true;
}

const UtilitiesShader kUtilitiesShaders[kUtilitiesShaderCount] = {
    {"fRenderUtilitiesPosition.vert", 0, 0},  {"fRenderUtilitiesClear.frag", 1, 0},
    {"fRenderUtilitiesPositionTexcoord.vert", 0, 0}, {"fRenderUtilitiesTexture.frag", 1, 1},
    {"fRenderUtilitiesCurve.frag", 1, 1},     {"fRenderUtilitiesDiffer.frag", 1, 3},
    {"fRenderUtilitiesMipLevel.frag", 1, 1},  {"fRenderUtilitiesVolume.frag", 1, 1},
};

Effect RenderUtilitiesEffect()
{
    const auto inst = [](uint32_t offset) { return Location(kBankInstance, offset); };
    const auto def = [](uint32_t offset) { return Location(kBankDefinition, offset); };
    Effect e;
    e.name = "fRenderUtilities";
    e.sourcePath = "Shaders\\fRenderUtilities.fx";
    for (uint32_t i = 0; i < kUtilitiesShaderCount; ++i)
        e.shaderKeys.push_back({kUtilitiesShaderKey + i, 0, 0, 0, 0});

    // Instance bank: the 15 parameters, then the effect's own sampler, pair and state objects.
    enum : uint32_t
    {
        kClearColour = 0x00, kSrcTexture = 0x10, kSrcTexture3D = 0x18, kSrcSampler = 0x20, kDotR = 0x28,
        kDotG = 0x38, kDotB = 0x48, kDotA = 0x58, kSrcTexture2 = 0x68, kDiffScale = 0x70, kDotVolumeZ = 0x78,
        kRgbm = 0x88, kScreenSizes = 0x90, kSrcMipLevel = 0xA0, kSrcBlendTexture = 0xA8,
        kLinearClamp = 0xB0, kPointClamp = 0xB8, kVolumeLinear = 0xC0,
        kPairLinear = 0xC8, kPairPoint = 0xD0, kPairPoint2 = 0xD8, kPairVolume = 0xE0, kPairBlend = 0xE8,
        kBlendOff = 0xF0, kBlendAlpha = 0xF8, kBlendAdditive = 0x100, kDepthOff = 0x108, kRasterizer = 0x110,
        kInstanceBytes = 0x118,
    };
    e.instanceSize = kInstanceBytes;
    const uint16_t texture = uint16_t(FlagsOf(kTypeTexture, 1, 1) | kFlagUsed | kFlagFeedsSamplerPair);
    const uint16_t vector = uint16_t(FlagsOf(kTypeVector, 1, 4) | kFlagUsed);
    e.parameters = {
        {"c_clearColour", inst(kClearColour), 1, 16, vector, {}},
        {"c_srcTexture", inst(kSrcTexture), 1, 8, texture, {}},
        {"c_srcTexture3D", inst(kSrcTexture3D), 1, 8, texture, {}},
        {"c_srcSampler", inst(kSrcSampler), 1, 8, uint16_t(FlagsOf(kTypeSampler, 1, 1) | kFlagUsed), {}},
        {"c_dotR", inst(kDotR), 1, 16, vector, {}},
        {"c_dotG", inst(kDotG), 1, 16, vector, {}},
        {"c_dotB", inst(kDotB), 1, 16, vector, {}},
        {"c_dotA", inst(kDotA), 1, 16, vector, {}},
        {"c_srcTexture2", inst(kSrcTexture2), 1, 8, texture, {}},
        {"c_diffScale", inst(kDiffScale), 1, 8, uint16_t(FlagsOf(kTypeVector, 1, 2) | kFlagUsed), {}},
        {"c_dotVolumeZ", inst(kDotVolumeZ), 1, 12, uint16_t(FlagsOf(kTypeVector, 1, 3) | kFlagUsed), {}},
        {"c_rgbm", inst(kRgbm), 1, 4, uint16_t(FlagsOf(kTypeFloat, 1, 1) | kFlagUsed), {}},
        {"c_screenSizes", inst(kScreenSizes), 1, 16, vector, {}},
        {"c_srcMipLevel", inst(kSrcMipLevel), 1, 4, uint16_t(FlagsOf(kTypeInt, 1, 1) | kFlagUsed), {}},
        {"c_srcBlendTexture", inst(kSrcBlendTexture), 1, 8, texture, {}},
    };
    for (uint32_t at : {kSrcTexture, kSrcTexture3D, kSrcTexture2, kSrcBlendTexture})
        e.resourceSlots.push_back({inst(at), kKindTexture});
    e.resourceSlots.push_back({inst(kSrcSampler), kKindSamplerPair});

    // Definition bank: the words the state programs copy.
    enum : uint32_t
    {
        kDefPoint = 0, kDefClamp = 4, kDefLinear = 8, kDefTrilinear = 12, kDefOnes = 16, kDefSrcAlpha = 48,
        kDefInvSrcAlpha = 52, kDefOne = 56, kDefZero = 60, kDefBytes = 64,
    };
    e.definitionSize = kDefBytes;
    std::vector<uint8_t> words(kDefBytes, 0);
    auto word = [&](uint32_t at, uint32_t v) { std::memcpy(words.data() + at, &v, 4); };
    word(kDefClamp, 2);
    word(kDefLinear, 6);
    word(kDefTrilinear, 7);
    for (uint32_t i = 0; i < 8; ++i)
        word(kDefOnes + 4 * i, 1);
    word(kDefSrcAlpha, 4);
    word(kDefInvSrcAlpha, 5);
    word(kDefOne, 1);
    e.definitionInitial = words;

    auto sampler = [&](uint32_t at, uint32_t filter) {
        StateRecord s;
        s.kind = kKindSampler;
        s.location = inst(at);
        s.program = {FillOp(kFillCopy, 4, def(filter)), FillOp(kFillCopy, 4, def(kDefClamp)),
                     FillOp(kFillCopy, 4, def(kDefClamp)), FillOp(kFillCopy, 4, def(kDefClamp)),
                     FillOp(kFillEnd, 32, kNoLocation)};
        e.states.push_back(s);
        e.resourceSlots.push_back({inst(at), kKindSampler});
    };
    sampler(kLinearClamp, kDefLinear);
    sampler(kPointClamp, kDefPoint);
    sampler(kVolumeLinear, kDefTrilinear);
    auto pair = [&](uint32_t at, uint32_t tex, uint32_t samp) {
        e.samplerPairs.push_back({inst(at), inst(tex), inst(samp)});
        e.resourceSlots.push_back({inst(at), kKindSamplerPair});
    };
    pair(kPairLinear, kSrcTexture, kLinearClamp);
    pair(kPairPoint, kSrcTexture, kPointClamp);
    pair(kPairPoint2, kSrcTexture2, kPointClamp);
    pair(kPairVolume, kSrcTexture3D, kVolumeLinear);
    pair(kPairBlend, kSrcBlendTexture, kLinearClamp);
    // Blend: off is the default; alpha and additive enable all eight targets.
    auto state = [&](uint32_t at, uint16_t kind, FillProgram program) { AddInstanceState(e, at, kind, std::move(program)); };
    state(kBlendOff, kKindBlend, {});
    auto blend = [&](uint32_t src, uint32_t dst) {
        return FillProgram{FillOp(kFillSkip, 8, kNoLocation), FillOp(kFillNarrow, 32, def(kDefOnes)),
                           FillOp(kFillCopy, 4, def(src)), FillOp(kFillCopy, 4, def(dst)), FillOp(kFillSkip, 4, kNoLocation),
                           FillOp(kFillCopy, 4, def(src)), FillOp(kFillCopy, 4, def(dst))};
    };
    state(kBlendAlpha, kKindBlend, blend(kDefSrcAlpha, kDefInvSrcAlpha));
    state(kBlendAdditive, kKindBlend, blend(kDefOne, kDefOne));
    state(kDepthOff, kKindDepthStencil, {FillOp(kFillNarrow, 4, def(kDefZero))});
    state(kRasterizer, kKindRasterizer, {});

    const FillProgram mix = {FillOp(kFillCopy16, 16, inst(kDotR)), FillOp(kFillCopy16, 16, inst(kDotG)),
                             FillOp(kFillCopy16, 16, inst(kDotB)), FillOp(kFillCopy16, 16, inst(kDotA))};
    auto program = [&](FillProgram p, std::initializer_list<uint32_t> tail) {
        p.insert(p.end(), tail.begin(), tail.end());
        p.push_back(FillOp(kFillEnd, 0, kNoLocation));
        return p;
    };
    struct TechniqueSpec
    {
        const char* name;
        uint32_t vs, ps;
        std::vector<PairBind> pairs;
        FillProgram constants;
        uint16_t bytes;
        uint32_t blend;
    };
    const PairBind linear = {"c_srcTexture", inst(kPairLinear), 0, 0};
    const PairBind point = {"c_srcTexture", inst(kPairPoint), 0, 0};
    const PairBind caller = {"c_srcSampler", inst(kSrcSampler), 0, 0};
    const FillProgram textureConstants = program(mix, {FillOp(kFillCopy, 4, inst(kSrcMipLevel))});
    const TechniqueSpec specs[] = {
        {"Clear", 0, 1, {}, program({}, {FillOp(kFillCopy16, 16, inst(kClearColour))}), 16, kBlendOff},
        {"Texture", 2, 3, {linear}, textureConstants, 80, kBlendOff},
        {"HDRCharacteristicCurve", 2, 4, {linear}, {}, 0, kBlendOff},
        {"TextureAlphaBlend", 2, 3, {linear}, textureConstants, 80, kBlendAlpha},
        {"Texture4Point", 2, 3, {point}, textureConstants, 80, kBlendOff},
        {"DifferPoint", 2, 5, {point, {"c_srcTexture2", inst(kPairPoint2), 1, 1}},
         program(mix, {FillOp(kFillCopy, 8, inst(kDiffScale))}), 80, kBlendOff},
        {"Sampler", 2, 3, {caller}, textureConstants, 80, kBlendOff},
        {"SamplerAlphaBlend", 2, 3, {caller}, textureConstants, 80, kBlendAlpha},
        {"TextureAdditive", 2, 3, {linear}, textureConstants, 80, kBlendAdditive},
        {"GenerateMipLevel", 2, 6, {{"c_srcBlendTexture", inst(kPairBlend), 0, 0}},
         program({}, {FillOp(kFillCopy, 4, inst(kSrcMipLevel))}), 16, kBlendOff},
        {"Volume", 2, 7, {{"c_srcTexture3D", inst(kPairVolume), 0, 0}},
         program(mix, {FillOp(kFillCopy, 12, inst(kDotVolumeZ)), FillOp(kFillCopy, 4, inst(kRgbm))}), 80, kBlendOff},
    };
    for (const TechniqueSpec& spec : specs)
    {
        Technique t;
        t.name = spec.name;
        t.blend = inst(spec.blend);
        t.depthStencil = inst(kDepthOff);
        t.rasterizer = inst(kRasterizer);
        Variant v;
        v.vertex.shader = spec.vs;
        v.pixel.shader = spec.ps;
        v.pixel.pairs = spec.pairs;
        v.pixel.constants = spec.constants;
        v.pixel.constantBytes = spec.bytes;
        t.variants.push_back(v);
        e.techniques.push_back(t);
    }
    return e;
}

bool IsInstancingParameter(const std::string& name)
{
    // The manager's global transform is set per material effect by its binder, not shared.
    static const char* const kPrefixes[] = {"gfrAtlas", "gfrAnimation", "gInstanced", "gExtrusionInstance3d",
                                            "gExtrusionIndirection"};
    for (const char* prefix : kPrefixes)
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}

namespace
{
struct GlobalConstant
{
    std::string name;
    uint32_t type, rows, columns, bytes;
};

// The draw's constants that the scene's own programs read from their constant block: pool
// parameters, so the render context's writes through the global effect reach every effect of the
// pool that names them. Laid out as the pass-write block begins (PassWrite.glsl).
struct PooledDrawConstant
{
    const char* name;
    uint32_t type, rows, columns, bytes, offset;
};
constexpr PooledDrawConstant kPooledDrawConstants[] = {
    {"gObjectToClipMatrix", kTypeMatrix, 4, 4, 64, 0x00},
    {"gObjectToLightingMatrix", kTypeMatrix, 4, 4, 64, 0x40},
    {"gCameraClipData", kTypeVector, 1, 4, 16, 0x80},
    {"gCameraUnpackZData", kTypeVector, 1, 2, 8, 0x90},
    {"gLODFade", kTypeFloat, 1, 1, 4, 0x98},
    {"gLODFadeEnabled", kTypeBool, 1, 1, 4, 0x9C},
};
constexpr uint32_t kPooledDrawConstantBytes = 0xA0;

const PooledDrawConstant* FindPooledDrawConstant(const std::string& name)
{
    for (const PooledDrawConstant& c : kPooledDrawConstants)
        if (name == c.name)
            return &c;
    return nullptr;
}

// A fading object's share of pixels starts whole: a draw that never sets it is not dithered away.
std::vector<uint8_t> PooledDrawConstantInitial(const PooledDrawConstant& c)
{
    if (std::strcmp(c.name, "gLODFade") != 0)
        return {};
    const float one = 1.0f;
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &one, 4);
    return b;
}

Effect BuildGlobalInclude(const std::vector<GlobalConstant>& constants, bool hardwareGammaWrites)
{
    Effect e;
    e.name = "GlobalInclude";
    e.sourcePath = "Shaders\\GlobalInclude.fx";
    // The instancing parameters follow the pooled draw constants in the pool bank.
    uint32_t offset = 0, poolOffset = kPooledDrawConstantBytes;
    for (const GlobalConstant& c : constants)
    {
        // The collected shadows are the lit programs' pool texture: a write through this effect (the
        // main view's binder) rebuilds every instance's pair of it.
        const bool collected = c.name == "gDeferredShadowAndSSAOTexture";
        const uint16_t flags = uint16_t(FlagsOf(c.type, c.rows, c.columns) | kFlagUsed |
                                        (collected ? kFlagFeedsSamplerPair | kFlagAllInstances : 0));
        if (const PooledDrawConstant* pooled = FindPooledDrawConstant(c.name))
        {
            e.parameters.push_back({c.name, Location(kBankPool, pooled->offset), 1, uint8_t(c.bytes), flags,
                                    PooledDrawConstantInitial(*pooled)});
            continue;
        }
        const bool object = c.type == kTypeTexture || c.type == kTypeBufferView;
        const uint32_t align = object ? 8 : 16;
        const bool pooled = IsInstancingParameter(c.name) || collected;
        uint32_t& at = pooled ? poolOffset : offset;
        at = (at + align - 1) & ~(align - 1);
        Parameter p{c.name, Location(pooled ? kBankPool : kBankInstance, at), 1, uint8_t(c.bytes), flags, {}};
        // The pool marks its own objects when it merges the parameter.
        if (c.type == kTypeTexture && !pooled)
            e.resourceSlots.push_back({p.location, kKindTexture});
        if (c.type == kTypeBufferView && !pooled)
            e.resourceSlots.push_back({p.location, kKindBufferView});
        if (c.name == "gUseHardwareGammaWrites")
            p.initial = {uint8_t(hardwareGammaWrites ? 1 : 0), 0, 0, 0};
        e.parameters.push_back(p);
        at += c.bytes;
    }
    e.instanceSize = (offset + 15) & ~15u;
    AddSceneLightingParameters(e);
    return e;
}

bool GlobalConstantOfType(const std::string& type, const std::string& name, GlobalConstant* out)
{
    static const struct
    {
        const char* glsl;
        uint32_t type, rows, columns, bytes;
    } kGlslTypes[] = {
        {"int", kTypeInt, 1, 1, 4}, {"bool", kTypeBool, 1, 1, 4}, {"float", kTypeFloat, 1, 1, 4},
        {"vec2", kTypeVector, 1, 2, 8}, {"vec3", kTypeVector, 1, 3, 12}, {"vec4", kTypeVector, 1, 4, 16},
        {"mat4", kTypeMatrix, 4, 4, 64}, {"texture2D", kTypeTexture, 1, 1, 8},
        {"texture2DArray", kTypeTexture, 1, 1, 8}, {"texture3D", kTypeTexture, 1, 1, 8},
        {"buffer", kTypeBufferView, 1, 1, 8},
    };
    for (const auto& t : kGlslTypes)
        if (type == t.glsl)
        {
            *out = {name, t.type, t.rows, t.columns, t.bytes};
            return true;
        }
    return false;
}
}  // namespace

Effect GlobalIncludeEffect(bool hardwareGammaWrites)
{
    // The scene's global constants in their table order, then the HDR parameters and the gamma switch.
    static const char* const kDeclarations =
        "int gEffectQualityLevel; vec3 gCameraPos; vec3 gCameraDistance; vec3 gCameraRight; vec3 gCameraUp;"
        "vec3 gCameraForward; float gCameraFov; vec4 gCameraClipData; vec2 gCameraUnpackZData;"
        "mat4 gLightingToClipMatrixT; mat4 gInvLightingToClipMatrixT; mat4 gViewMotionCorrectionLS;"
        "vec4 gScreenSize; vec4 gNoiseSize; texture2D gNoiseTexture; texture2D gDeferredShadowAndSSAOTexture;"
        "vec4 gDeferredShadowTextureInv; vec4 gGeometryShadowNormal; vec4 gShadowBiasParams; vec4 gShadowTintMul;"
        "vec4 gShadowTintAdd; float gLODLevel; bool gLODFadeEnabled; float gLODFade; vec2 gPixelScale;"
        "vec4 gFurShellData; vec4 gPosNormalScale; vec4 gPosNormalOffset; vec4 gUV0ScaleOffset; vec4 gUV1ScaleOffset;"
        "mat4 gObjectToClipMatrix; mat4 gObjectToLightingMatrix; vec4 gHDRParams; bool gUseHardwareGammaWrites;"
        // The atlas model renderer's streams: a structured buffer and a switch per stream type,
        // the extra blocks of two of them, the camera position its instances are drawn from and the
        // view's world-to-clip matrix.
        "int gfrAtlasModelTransformStreamDataEnable; int gfrAnimationInstanceDataEnable;"
        "int gfrAtlasModelMaterialInstanceDataEnable; int gfrAtlasModelFlagInstanceDataEnable; vec3 gInstancedCameraPosition;"
        "mat4 gInstancedWorldToClip;"
        "buffer gfrAtlasModelTransformStreamData; buffer gfrAnimationInstanceData; buffer gfrAnimationData;"
        "buffer gfrAtlasModelMaterialInstanceData; buffer gfrAtlasModelMaterialParameterData; buffer gfrAtlasModelFlagInstanceData;"
        // The extrusion records, their switch, the extrusion managers' transforms and global transform.
        "mat4 gExtrusionInstanceGlobalTransform; int gExtrusionInstance3dStreamIndirectAtlasDataEnable;"
        "buffer gExtrusionInstance3dStreamIndirectAtlasData; buffer gExtrusionIndirectionTransformBuffer;";
    Effect e;
    std::string error;
    GlobalIncludeFromGlsl(kDeclarations, hardwareGammaWrites, &e, &error);
    return e;
}

namespace
{
// The lighting binder's parameters in their pool order (the directional arrays hold three lights),
// then the local light binder's (kSceneLocalLights each: camera-relative position and radius,
// colour and inverse squared radius).
struct SceneLightingParameter
{
    const char* name;
    uint32_t type, columns, count, elementSize;
};
constexpr SceneLightingParameter kSceneLightingParameters[] = {
    {"gDirectionalLightDir", kTypeVector, 4, 3, 16},
    {"gDirectionalLightDiffuse", kTypeVector, 4, 3, 16},
    {"gAmbientColour", kTypeVector, 3, 1, 12},
    {"gNumDirectionalLights", kTypeInt, 1, 1, 4},
    {"gHasDirectionalLights", kTypeInt, 1, 1, 4},
    {"gNumLocalLights", kTypeInt, 1, 1, 4},
    {"gLocalLightPositionRadius", kTypeVector, 4, kSceneLocalLights, 16},
    {"gLocalLightColour", kTypeVector, 4, kSceneLocalLights, 16},
    // The froxel volume's distance settings and its screen record (the volume node's binders).
    {"gVolumeAtmosphericsMaxDistance", kTypeFloat, 1, 1, 4},
    {"gVolumeAtmosphericsDistanceOffset", kTypeFloat, 1, 1, 4},
    {"gVolumeAtmosphericsDistanceScale", kTypeFloat, 1, 1, 4},
    {"gVolumeAtmosphericsScreen", kTypeVector, 4, 1, 16},
    // The light propagation volume's placement (its binder; the render system writes the disabled state).
    {"gLightPropagationVolumeEnabled", kTypeInt, 1, 1, 4},
    {"gLightPropagationVolumeIntensityScale", kTypeFloat, 1, 1, 4},
    {"gLightPropagationVolumeLastCascadeEndDistance", kTypeFloat, 1, 1, 4},
    {"gLightPropagationVolumeTransformScales", kTypeVector, 4, 4, 16},
    {"gLightPropagationVolumeTransformOffsets", kTypeVector, 4, 4, 16},
    {"gLightPropagationVolumeCascadeParams", kTypeVector, 4, 4, 16},
    // The camera position the local light binder measured the draws' positions from, then the
    // forward-plus lists' addressing (the culling node's binders): pixel-to-tile scale, the tile
    // grid's width and whether this view's draws read the lists.
    {"gLocalLightOrigin", kTypeVector, 4, 1, 16},
    {"g_forwardPlusScreenToTileScalers", kTypeVector, 2, 1, 8},
    {"g_forwardPlusTileDimensionX", kTypeInt, 1, 1, 4},
    {"g_forwardPlusPointLightEnable", kTypeBool, 1, 1, 4},
};
// The forward-plus lists, in their pixel-stage slot order.
constexpr const char* kSceneLocalLightTileBuffers[4] = {"g_forwardPlusLightCullingData", "g_forwardPlusLightExtraData",
                                                        "g_forwardPlusTileData", "g_forwardPlusLightIndexData"};
// The light propagation volume's three textures: pool textures like the froxel volume.
constexpr const char* kSceneOcclusionTexture = "gSsaoTexture";
constexpr const char* kSceneLightPropagationTextures[3] = {"gLightPropagationVolumeColourAndCoverageTexture",
                                                           "gLightPropagationVolumeNegativeFacesTexture",
                                                           "gLightPropagationVolumePositiveFacesTexture"};

const Parameter* FindEffectParameter(const Effect& e, const char* name)
{
    for (const Parameter& p : e.parameters)
        if (p.name == name)
            return &p;
    return nullptr;
}
}  // namespace

void AddSceneLightingParameters(Effect& effect)
{
    if (FindEffectParameter(effect, kSceneLightingParameters[0].name))
        return;
    // After the effect's own pool parameters.
    uint32_t offset = 0;
    for (const Parameter& p : effect.parameters)
        if (BankOf(p.location) == kBankPool)
            offset = std::max(offset, uint32_t(OffsetOf(p.location) + uint32_t(p.count) * p.elementSize));
    for (const SceneLightingParameter& l : kSceneLightingParameters)
    {
        offset = (offset + 15) & ~15u;
        effect.parameters.push_back({l.name, Location(kBankPool, offset), uint8_t(l.count), uint8_t(l.elementSize),
                                     uint16_t(FlagsOf(l.type, 1, l.columns) | kFlagUsed), {}});
        offset += l.count * l.elementSize;
    }
    // The froxel volume: a pool texture, so the global effect holds it (the scene's constants give
    // it clear air until a view's volume node binds its own) and a write through any effect
    // rebuilds every instance's pair of it.
    effect.parameters.push_back({"gVolumeAtmosphericsTexture", Location(kBankPool, offset), 1, 8,
                                 uint16_t(FlagsOf(kTypeTexture, 1, 1) | kFlagUsed | kFlagFeedsSamplerPair | kFlagAllInstances), {}});
    for (const char* name : kSceneLightPropagationTextures)
    {
        offset += 8;
        effect.parameters.push_back({name, Location(kBankPool, offset), 1, 8,
                                     uint16_t(FlagsOf(kTypeTexture, 1, 1) | kFlagUsed | kFlagFeedsSamplerPair | kFlagAllInstances), {}});
    }
    for (const char* name : kSceneLocalLightTileBuffers)
    {
        offset += 8;
        effect.parameters.push_back({name, Location(kBankPool, offset), 1, 8, uint16_t(FlagsOf(kTypeBufferView, 1, 1) | kFlagUsed), {}});
    }
    // The view's ambient occlusion (its node's binder; the render system writes the white
    // texture until one runs): a pool texture like the froxel volume.
    offset += 8;
    effect.parameters.push_back({kSceneOcclusionTexture, Location(kBankPool, offset), 1, 8,
                                 uint16_t(FlagsOf(kTypeTexture, 1, 1) | kFlagUsed | kFlagFeedsSamplerPair | kFlagAllInstances), {}});
}

namespace
{
// The stage's program without its end op, and the 16-byte boundary after everything it fills
// (its end op's padding and the block size it declares included): where constants added to it start.
uint32_t OpenStageProgram(const Stage& stage, FillProgram& program)
{
    uint32_t written = 0, padded = 0;
    program.clear();
    for (uint32_t word : stage.constants)
    {
        const uint32_t opcode = word & 0xFF, argument = (word >> 8) & 0xFF;
        const uint32_t bytes = opcode == kFillCopy16 ? 16 : opcode == kFillNarrow ? argument / 4 : argument;
        padded = written + bytes;
        if (opcode == kFillEnd)
            break;
        written = padded;
        program.push_back(word);
    }
    const uint32_t start = (std::max<uint32_t>({written, padded, stage.constantBytes}) + 15) & ~15u;
    if (start != written)
        program.push_back(FillOp(kFillSkip, start - written, kNoLocation));
    return start;
}
}  // namespace

void AddSceneLighting(Effect& effect, Stage& stage)
{
    AddSceneLightingParameters(effect);
    FillProgram program;
    const uint32_t start = OpenStageProgram(stage, program);
    auto at = [&effect](const char* name) { return FindEffectParameter(effect, name)->location; };
    program.push_back(FillOp(kFillCopy16, 16, at("gDirectionalLightDir")));
    program.push_back(FillOp(kFillCopy16, 16, at("gDirectionalLightDiffuse")));
    program.push_back(FillOp(kFillCopy, 12, at("gAmbientColour")));
    program.push_back(FillOp(kFillCopy, 4, at("gNumDirectionalLights")));
    program.push_back(FillOp(kFillCopy, 4, at("gNumLocalLights")));
    program.push_back(FillOp(kFillSkip, 12, kNoLocation));
    for (const char* array : {"gLocalLightPositionRadius", "gLocalLightColour"})
        for (uint32_t i = 0; i < kSceneLocalLights; ++i)
            program.push_back(FillOp(kFillCopy16, 16, uint16_t(at(array) + 16 * i)));
    program.push_back(FillOp(kFillCopy, 4, at("gVolumeAtmosphericsMaxDistance")));
    program.push_back(FillOp(kFillCopy, 4, at("gVolumeAtmosphericsDistanceOffset")));
    program.push_back(FillOp(kFillCopy, 4, at("gVolumeAtmosphericsDistanceScale")));
    program.push_back(FillOp(kFillSkip, 4, kNoLocation));
    program.push_back(FillOp(kFillCopy16, 16, at("gVolumeAtmosphericsScreen")));
    program.push_back(FillOp(kFillCopy16, 16, at("gLocalLightOrigin")));
    program.push_back(FillOp(kFillCopy, 8, at("g_forwardPlusScreenToTileScalers")));
    program.push_back(FillOp(kFillCopy, 4, at("g_forwardPlusTileDimensionX")));
    program.push_back(FillOp(kFillCopy, 4, at("g_forwardPlusPointLightEnable")));
    program.push_back(FillOp(kFillEnd, 0, kNoLocation));
    stage.constants = program;
    stage.constantBytes = uint16_t(start + 128 + 32 * kSceneLocalLights);
}

void AddSceneLocalLightTiles(Effect& effect)
{
    AddSceneLightingParameters(effect);
    for (Technique& t : effect.techniques)
        for (Variant& v : t.variants)
            if (v.built)
                for (uint16_t i = 0; i < 4; ++i)
                    v.pixel.buffers.push_back({kSceneLocalLightTileBuffers[i], FindEffectParameter(effect, kSceneLocalLightTileBuffers[i])->location,
                                               uint16_t(kSceneLocalLightTileSlot + i), kBufferOptional});
}

// A pool texture's sampler of the instance's own (its state filled by `fills`) and their pair at
// `slot` on every built variant's pixel stage.
void AddScenePoolTexturePair(Effect& effect, const char* name, uint16_t texture, uint16_t slot, const FillProgram& fills)
{
    const uint32_t sampler = (effect.instanceSize + 7) & ~7u, pair = sampler + 8;
    effect.instanceSize = pair + 8;
    AddInstanceState(effect, sampler, kKindSampler, fills);
    effect.samplerPairs.push_back({Location(kBankInstance, pair), texture, Location(kBankInstance, sampler)});
    effect.resourceSlots.push_back({Location(kBankInstance, pair), kKindSamplerPair});
    for (Technique& t : effect.techniques)
        for (Variant& v : t.variants)
            if (v.built)
                v.pixel.pairs.push_back({name, Location(kBankInstance, pair), slot, slot});
}

void AddSceneAerialTexture(Effect& effect)
{
    AddSceneLightingParameters(effect);
    const uint16_t texture = FindEffectParameter(effect, "gVolumeAtmosphericsTexture")->location;
    // Clamped on every axis: the slices past the last keep the last.
    const uint32_t word = (effect.definitionSize + 3) & ~3u;
    effect.definitionSize = word + 4;
    effect.definitionInitial.resize(effect.definitionSize, 0);
    effect.definitionInitial[word] = 2;
    const uint16_t clamp = Location(kBankDefinition, word);
    AddScenePoolTexturePair(effect, "gVolumeAtmosphericsTexture", texture, kSceneAerialSlot,
                            {FillOp(kFillSkip, 4, kNoLocation), FillOp(kFillCopy, 4, clamp), FillOp(kFillCopy, 4, clamp),
                             FillOp(kFillCopy, 4, clamp)});
}

void AddSceneLightPropagation(Effect& effect, Technique& technique, uint32_t litShader, uint32_t readingShader)
{
    AddSceneLightingParameters(effect);
    auto at = [&effect](const char* name) { return FindEffectParameter(effect, name)->location; };
    // One clamped linear sampler for the three volumes: a cascade's slices never bleed into the
    // next cascade's past its clamp, and no coordinate leaves the stack.
    const uint32_t word = (effect.definitionSize + 3) & ~3u;
    effect.definitionSize = word + 4;
    effect.definitionInitial.resize(effect.definitionSize, 0);
    effect.definitionInitial[word] = 2;
    const uint16_t clamp = Location(kBankDefinition, word);
    const uint32_t sampler = (effect.instanceSize + 7) & ~7u;
    effect.instanceSize = sampler + 8 + 8 * 3;
    AddInstanceState(effect, sampler, kKindSampler,
                     {FillOp(kFillSkip, 4, kNoLocation), FillOp(kFillCopy, 4, clamp), FillOp(kFillCopy, 4, clamp),
                      FillOp(kFillCopy, 4, clamp)});
    std::vector<PairBind> pairs;
    for (uint32_t i = 0; i < 3; ++i)
    {
        const uint16_t pair = Location(kBankInstance, sampler + 8 + 8 * i);
        effect.samplerPairs.push_back({pair, at(kSceneLightPropagationTextures[i]), Location(kBankInstance, sampler)});
        effect.resourceSlots.push_back({pair, kKindSamplerPair});
        pairs.push_back({kSceneLightPropagationTextures[i], pair, uint16_t(kSceneLightPropagationSlot + i),
                         uint16_t(kSceneLightPropagationSlot + i)});
    }
    // The selector comes last, so variant 2i is the old variant i and 2i + 1 its reading form.
    std::vector<Variant> variants;
    for (const Variant& off : technique.variants)
    {
        variants.push_back(off);
        Variant on = off;
        if (on.built && on.pixel.shader == litShader)
        {
            on.pixel.shader = readingShader;
            on.pixel.pairs.insert(on.pixel.pairs.end(), pairs.begin(), pairs.end());
            // At the end of the block each stage fills (both alike where both do): (intensity
            // scale, last end distance, -, -), then the four cascades' scales, offsets and fade
            // parameters.
            for (Stage* stage : {&on.vertex, &on.pixel})
            {
                if (stage->constants.empty())
                    continue;
                FillProgram program;
                const uint32_t start = OpenStageProgram(*stage, program);
                program.push_back(FillOp(kFillCopy, 4, at("gLightPropagationVolumeIntensityScale")));
                program.push_back(FillOp(kFillCopy, 4, at("gLightPropagationVolumeLastCascadeEndDistance")));
                program.push_back(FillOp(kFillSkip, 8, kNoLocation));
                for (const char* array : {"gLightPropagationVolumeTransformScales", "gLightPropagationVolumeTransformOffsets",
                                          "gLightPropagationVolumeCascadeParams"})
                    for (uint32_t i = 0; i < 4; ++i)
                        program.push_back(FillOp(kFillCopy16, 16, uint16_t(at(array) + 16 * i)));
                program.push_back(FillOp(kFillEnd, 0, kNoLocation));
                stage->constants = program;
                stage->constantBytes = uint16_t(start + 16 + 3 * 64);
            }
        }
        variants.push_back(on);
    }
    technique.variants = variants;
    technique.selectors.push_back({"gLightPropagationVolumeEnabled", at("gLightPropagationVolumeEnabled"), 0, 1});
}

void AddStageVector(Effect& effect, const std::string& name, uint8_t bytes)
{
    const uint32_t offset = (effect.instanceSize + 15) & ~15u;
    effect.instanceSize = offset + 16;
    const uint16_t location = Location(kBankInstance, offset);
    effect.parameters.push_back({name, location, 1, bytes, uint16_t(FlagsOf(kTypeVector, 1, (bytes + 3) / 4) | kFlagUsed), {}});
    for (Technique& t : effect.techniques)
        for (Variant& v : t.variants)
            for (Stage* stage : {&v.vertex, &v.pixel})
            {
                FillProgram program;
                const uint32_t start = OpenStageProgram(*stage, program);
                program.push_back(FillOp(kFillCopy16, 16, location));
                program.push_back(FillOp(kFillEnd, 0, kNoLocation));
                stage->constants = program;
                stage->constantBytes = uint16_t(start + 16);
            }
}

bool GlobalIncludeFromGlsl(const std::string& text, bool hardwareGammaWrites, Effect* out, std::string* error)
{
    // Declarations "type name;" in file order; comments, layout lines and braces are passed over.
    std::vector<GlobalConstant> constants;
    std::string clean;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text.compare(i, 2, "//") == 0)
        {
            while (i < text.size() && text[i] != '\n')
                ++i;
            clean += ' ';
            continue;
        }
        clean += text[i];
    }
    size_t at = 0;
    while (at < clean.size())
    {
        const size_t end = clean.find(';', at);
        if (end == std::string::npos)
            break;
        std::string statement = clean.substr(at, end - at);
        at = end + 1;
        const size_t brace = statement.find_last_of("{}");
        // A storage-buffer block ("readonly buffer Block { T name[]; }") declares a buffer
        // parameter named after its one member.
        bool bufferBlock = false;
        if (brace != std::string::npos && statement[brace] == '{')
        {
            const std::string head = " " + statement.substr(0, brace) + " ";
            for (size_t k = head.find("buffer"); k != std::string::npos; k = head.find("buffer", k + 1))
                bufferBlock |= !std::isalnum(static_cast<unsigned char>(head[k - 1])) && head[k - 1] != '_' &&
                               !std::isalnum(static_cast<unsigned char>(head[k + 6])) && head[k + 6] != '_';
        }
        if (brace != std::string::npos)
            statement = statement.substr(brace + 1);
        std::vector<std::string> words;
        std::string word;
        int depth = 0;
        for (char c : statement + " ")
        {
            depth += c == '(' ? 1 : c == ')' ? -1 : 0;
            if (depth == 0 && (std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
                word += c;
            else if (!word.empty())
                words.push_back(word), word.clear();
        }
        // "layout(...) uniform type name": the words after the qualifiers.
        const auto uniform = std::find(words.begin(), words.end(), "uniform");
        if (uniform != words.end())
            words.erase(words.begin(), uniform + 1);
        if (bufferBlock && words.size() == 2)
            words[0] = "buffer";
        if (words.size() != 2)
            continue;
        GlobalConstant c;
        if (!GlobalConstantOfType(words[0], words[1], &c))
        {
            *error = "unknown type " + words[0] + " of " + words[1];
            return false;
        }
        constants.push_back(c);
    }
    if (constants.empty())
    {
        *error = "no declarations";
        return false;
    }
    *out = BuildGlobalInclude(constants, hardwareGammaWrites);
    return true;
}
// content/CMakeLists.txt compiles these, in this order, into the shaders the writer is handed.
const PassShader kPassShaders[kPassShaderCount] = {
    {"PassWrite.vert", "", 0, 0},
    {"PassWrite.vert", "VERTEX_ONLY", 0, 0},
    {"PassWrite.frag", "OUT_NATIVE", 1, 0},
    {"PassWrite.frag", "OUT_NATIVE MASK", 1, 1},
    {"PassWrite.frag", "OUT_NATIVE DITHER", 1, 0},
    {"PassWrite.frag", "OUT_NATIVE DITHER MASK", 1, 1},
    {"PassWrite.frag", "OUT_REFLECTIVE", 1, 0},
    {"PassWrite.frag", "OUT_LINEAR", 1, 0},
    {"PassWrite.frag", "OUT_LINEAR MASK", 1, 1},
    {"PassWrite.frag", "OUT_NONE", 1, 0},
    {"PassWrite.frag", "OUT_NORMAL", 1, 0},
    {"PassWrite.frag", "OUT_NORMAL MASK", 1, 1},
    {"PassWrite.frag", "OUT_HIGHLIGHT", 1, 0},
};

namespace
{
enum PassShaderIndex : uint32_t
{
    kPassVertex, kPassVertexOnly, kPassNative, kPassNativeMask, kPassNativeDither, kPassNativeDitherMask,
    kPassReflective, kPassLinear, kPassLinearMask, kPassNone, kPassNormal, kPassNormalMask, kPassHighlight,
};

struct PassEffectSpec
{
    const char* name;
    uint32_t vertex, pixel;
    bool writesDepth;
};

// Every effect name of the built-in passes' variant lists, in the passes' order.
const PassEffectSpec kPassEffectSpecs[] = {
    {"SW", kPassVertex, kPassNative, true},
    {"SWM", kPassVertex, kPassNativeMask, true},
    {"SWD", kPassVertex, kPassNativeDither, true},
    {"SWDT", kPassVertex, kPassNativeDitherMask, true},
    {"ShadowWrite", kPassVertex, kPassNative, true},
    {"ShadowWriteMask", kPassVertex, kPassNativeMask, true},
    {"ShadowWriteDither", kPassVertex, kPassNativeDither, true},
    {"ReflectiveShadowWrite", kPassVertex, kPassReflective, true},
    {"DWN", kPassVertex, kPassNative, true},  // kDepthPrePassVariant
    {"DWMN", kPassVertex, kPassNativeMask, true},
    {"DepthWriteNative", kPassVertex, kPassNative, true},
    {"DepthWriteMaskNative", kPassVertex, kPassNativeMask, true},
    {"DW", kPassVertex, kPassLinear, true},
    {"DWM", kPassVertex, kPassLinearMask, true},
    {"DepthWrite", kPassVertex, kPassLinear, true},
    {"DepthWriteMask", kPassVertex, kPassLinearMask, true},
    {"DepthWriteVertexOnly", kPassVertexOnly, kPassNone, true},
    {"DNW", kPassVertex, kPassNormal, true},
    {"DNWM", kPassVertex, kPassNormalMask, true},
    {"DepthNormalWrite", kPassVertex, kPassNormal, true},
    {"DepthNormalWriteMask", kPassVertex, kPassNormalMask, true},
    {"HighlightMaskwrite", kPassVertex, kPassHighlight, false},
};

// The depth pass's first variant: the suffix of the scene programs' depth pre-pass forms; the
// shadow pass's first: the suffix of their shadow-write forms.
constexpr uint32_t kDepthPrePassVariant = 8;
constexpr uint32_t kShadowWriteVariant = 0;

Effect PassEffect(const PassEffectSpec& spec)
{
    const auto inst = [](uint32_t offset) { return Location(kBankInstance, offset); };
    const auto def = [](uint32_t offset) { return Location(kBankDefinition, offset); };
    const auto pool = [](uint32_t offset) { return Location(kBankPool, offset); };
    // The constant block as the shaders lay it out: the draw's pooled constants, then the
    // effect's own from its instance bank, which also holds its objects.
    enum : uint32_t
    {
        kObjectToClip = 0x00, kClipData = 0x80, kUnpackZ = 0x90, kLodFade = 0x98, kLodFadeEnabled = 0x9C,
        kBlockBytes = 0xC0,
        kHighlight = 0x00, kAlphaReference = 0x10, kMaskTexture = 0x20, kMaskSampler = 0x28, kMaskPair = 0x30,
        kBlend = 0x38, kDepth = 0x40, kRasterizer = 0x48, kInstanceBytes = 0x50,
    };
    static_assert(kPooledDrawConstantBytes == 0xA0, "the block's own constants follow the pooled ones");
    // Definition bank: eight words of one, then eight of zero (what the state programs narrow).
    enum : uint32_t
    {
        kDefOnes = 0, kDefZeros = 32, kDefBytes = 64
    };
    const bool mask = kPassShaders[spec.pixel].textureSlots != 0;
    Effect e;
    e.name = spec.name;
    e.sourcePath = std::string("Shaders\\") + spec.name + ".fx";
    e.shaderKeys = {{kPassShaderKey + spec.vertex, 0, 0, 0, 0}, {kPassShaderKey + spec.pixel, 0, 0, 0, 0}};
    e.instanceSize = kInstanceBytes;
    e.definitionSize = kDefBytes;
    e.definitionInitial.assign(kDefBytes, 0);
    for (uint32_t i = 0; i < 8; ++i)
        e.definitionInitial[kDefOnes + 4 * i] = 1;
    auto bytesOf = [](float v) {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    std::vector<uint8_t> white;
    for (int i = 0; i < 4; ++i)
    {
        const std::vector<uint8_t> one = bytesOf(1.0f);
        white.insert(white.end(), one.begin(), one.end());
    }
    for (const PooledDrawConstant& c : kPooledDrawConstants)
        e.parameters.push_back({c.name, pool(c.offset), 1, uint8_t(c.bytes),
                                uint16_t(FlagsOf(c.type, c.rows, c.columns) | kFlagUsed), PooledDrawConstantInitial(c)});
    e.parameters.push_back(
        {"c_highlightColour", inst(kHighlight), 1, 16, uint16_t(FlagsOf(kTypeVector, 1, 4) | kFlagUsed), white});
    e.parameters.push_back(
        {"c_alphaReference", inst(kAlphaReference), 1, 4, uint16_t(FlagsOf(kTypeFloat, 1, 1) | kFlagUsed), bytesOf(0.5f)});

    Technique t;
    t.name = "Main";
    Variant v;
    // Both stages get the whole block: the stages share one constant slot.
    FillProgram block;
    for (uint32_t row = 0; row < 8; ++row)
        block.push_back(FillOp(kFillCopy16, 16, pool(kObjectToClip + row * 16)));
    block.push_back(FillOp(kFillCopy16, 16, pool(kClipData)));
    block.push_back(FillOp(kFillCopy, 8, pool(kUnpackZ)));
    block.push_back(FillOp(kFillCopy, 4, pool(kLodFade)));
    block.push_back(FillOp(kFillCopy, 4, pool(kLodFadeEnabled)));
    block.push_back(FillOp(kFillCopy16, 16, inst(kHighlight)));
    block.push_back(FillOp(kFillCopy, 4, inst(kAlphaReference)));
    block.push_back(FillOp(kFillSkip, 12, kNoLocation));
    block.push_back(FillOp(kFillEnd, 0, kNoLocation));
    for (Stage* s : {&v.vertex, &v.pixel})
    {
        s->constants = block;
        s->constantBytes = kBlockBytes;
    }
    v.vertex.shader = 0;
    v.pixel.shader = 1;
    auto state = [&](uint32_t at, uint16_t kind, FillProgram program) { AddInstanceState(e, at, kind, std::move(program)); };
    if (mask)
    {
        e.parameters.push_back({"c_maskTexture", inst(kMaskTexture), 1, 8,
                                uint16_t(FlagsOf(kTypeTexture, 1, 1) | kFlagUsed | kFlagFeedsSamplerPair), {}});
        e.resourceSlots.push_back({inst(kMaskTexture), kKindTexture});
        state(kMaskSampler, kKindSampler, {});  // linear, wrapped
        e.samplerPairs.push_back({inst(kMaskPair), inst(kMaskTexture), inst(kMaskSampler)});
        e.resourceSlots.push_back({inst(kMaskPair), kKindSamplerPair});
        v.pixel.pairs.push_back({"c_maskTexture", inst(kMaskPair), 0, 0});
    }
    // Every technique sets all three states, so none is left from the program drawn before.
    // Depth: test and write with the default comparison (greater or equal: depth is reversed),
    // or neither for the highlight mask.
    state(kDepth, kKindDepthStencil, {FillOp(kFillNarrow, 8, def(spec.writesDepth ? kDefOnes : kDefZeros))});
    t.depthStencil = inst(kDepth);
    // Blend off; a program without colour output writes no colour channel.
    if (spec.pixel == kPassNone)
        state(kBlend, kKindBlend, {FillOp(kFillSkip, 40, kNoLocation), FillOp(kFillNarrow, 32, def(kDefZeros))});
    else
        state(kBlend, kKindBlend, {});
    t.blend = inst(kBlend);
    state(kRasterizer, kKindRasterizer, {});
    t.rasterizer = inst(kRasterizer);
    t.variants.push_back(v);
    e.techniques.push_back(t);
    return e;
}
}  // namespace

std::vector<Effect> PassEffects()
{
    std::vector<Effect> out;
    for (const PassEffectSpec& spec : kPassEffectSpecs)
        out.push_back(PassEffect(spec));
    return out;
}

std::vector<TextureBinding> MainPassTextures(uint32_t effect)
{
    // The terrain's layers (one per terrain material) and the coarse noise that breaks up their
    // repeats; the skirt also reads its material mask and normals, which cover it once (clamped).
    const TextureBinding layers{"pDiffuseArrayTexture", SpirvImages::kShape2DArray, 1, false};
    const TextureBinding noise{"pCoarseNoiseTexture", SpirvImages::kShape3D, 2, false};
    if (effect == 0)
        return {layers, noise};
    if (effect == 3)
        return {layers, noise, {"pSkirtMaterialMaskTexture", SpirvImages::kShape2D, 3, true},
                {"pSkirtNormalsTexture", SpirvImages::kShape2D, 4, true}};
    return {};
}

namespace
{
constexpr uint32_t kTexturedMainPassPrograms = 4;
// The instanced programs' "t_image" slot: set 1 also holds their vertex stages' stream buffers
// (slots 0 and 1).
constexpr uint16_t kInstancedImageSlot = 2;

// The instancing constants' pool slots: they follow the pass-write block's pooled draw constants
// (the pool merges them with the global effect's by name).
constexpr uint32_t kInstancingBase = kPooledDrawConstantBytes;
constexpr uint16_t kInstancedWorldToClip = Location(kBankPool, kInstancingBase),
                   kInstancedCamera = Location(kBankPool, kInstancingBase + 64),
                   kInstancedEnable = Location(kBankPool, kInstancingBase + 80),
                   kInstancedFlagEnable = Location(kBankPool, kInstancingBase + 84),
                   kInstancedRecords = Location(kBankPool, kInstancingBase + 88),
                   kInstancedTransforms = Location(kBankPool, kInstancingBase + 96),
                   kInstancedSceneDepth = Location(kBankPool, kInstancingBase + 104);

// The view's world-to-clip matrix and camera position, and the switch of the program's instance
// stream, as parameters and as the fill ops that follow a stage's pass-write block.
void AddInstancingParameters(Effect& e, const char* enableName)
{
    e.parameters.push_back({"gInstancedWorldToClip", kInstancedWorldToClip, 1, 64, uint16_t(FlagsOf(kTypeMatrix, 4, 4) | kFlagUsed), {}});
    e.parameters.push_back({"gInstancedCameraPosition", kInstancedCamera, 1, 12, uint16_t(FlagsOf(kTypeVector, 1, 3) | kFlagUsed), {}});
    e.parameters.push_back({enableName, kInstancedEnable, 1, 4, uint16_t(FlagsOf(kTypeInt, 1, 1) | kFlagUsed), {}});
}

FillProgram InstancingFill(const FillProgram& block)
{
    FillProgram program(block.begin(), block.end() - 1);  // without its end op
    for (uint32_t row = 0; row < 4; ++row)
        program.push_back(FillOp(kFillCopy16, 16, uint16_t(kInstancedWorldToClip + 16 * row)));
    program.push_back(FillOp(kFillCopy, 12, kInstancedCamera));
    program.push_back(FillOp(kFillCopy, 4, kInstancedEnable));
    return program;
}

// An instanced main-pass program: the native-depth pass-write layout (its block, unused by the
// instanced draws, keeps the pass-write programs' offsets), then the instancing constants, then
// the sun's; the stream buffers are bound from the pool.
// Its depth-only form (depthOnly) keeps the vertex stage and its constants, so its depths match the
// main pass's bit for bit, and pairs it with the pass-write stage that writes no colour.
// The view's collected shadows, read by a lit program's pixel stage at its pixel
// ("gDeferredShadowAndSSAOTexture", a pool texture the main view's binder sets, at slot 7; its
// red channel is the sun's shadow, its alpha one), and the view's ambient occlusion, which the sky's
// share takes ("gSsaoTexture", the occlusion node's pool texture, at slot 6). A write through any
// effect rebuilds every instance's pairs of them; with none bound the stage reads the driver's
// empty image, whose zero alpha stands for no collection and no occlusion.
constexpr uint16_t kSceneShadowSlot = 7, kSceneOcclusionSlot = 6;
void AddSceneShadowTexture(Effect& e)
{
    uint32_t offset = 0;
    for (const Parameter& p : e.parameters)
        if (BankOf(p.location) == kBankPool)
            offset = std::max(offset, uint32_t(OffsetOf(p.location) + uint32_t(p.count) * p.elementSize));
    const uint16_t texture = Location(kBankPool, (offset + 7) & ~7u);
    e.parameters.push_back({"gDeferredShadowAndSSAOTexture", texture, 1, 8,
                            uint16_t(FlagsOf(kTypeTexture, 1, 1) | kFlagUsed | kFlagFeedsSamplerPair | kFlagAllInstances), {}});
    AddScenePoolTexturePair(e, "gDeferredShadowAndSSAOTexture", texture, kSceneShadowSlot, {});
    AddSceneLightingParameters(e);
    AddScenePoolTexturePair(e, kSceneOcclusionTexture, FindEffectParameter(e, kSceneOcclusionTexture)->location,
                            kSceneOcclusionSlot, {});
}

// The bounce light's reading variants of main-pass program `index`, drawn by its reading pixel
// stage (the effect's third shader).
void AddMainPassReading(Effect& e, uint32_t index)
{
    e.shaderKeys.push_back({kMainPassShaderKey + kMainPassShaderCount + index, 0, 0, 0, 0});
    const uint32_t reading = uint32_t(e.shaderKeys.size() - 1);
    for (Technique& t : e.techniques)
        AddSceneLightPropagation(e, t, 1, reading);
}

// The shadow pass's reflective form's pixel stage of main-pass program `index` (one of
// kReflectiveMainPassPrograms), after the reading stages.
uint32_t ReflectiveShaderKey(uint32_t index)
{
    for (uint32_t r = 0; r < kMainPassReflectiveShaderCount; ++r)
        if (kReflectiveMainPassPrograms[r] == index)
            return kMainPassShaderKey + kMainPassShaderCount + kMainPassReadingShaderCount + r;
    return 0;
}

// The reflective shadow pass's variant name: the suffix of the scene programs' reflective forms.
constexpr uint32_t kReflectiveShadowWriteVariant = 7;

// A main-pass program's forms: lit (the main pass), depth only (the depth pre-pass and shadow
// write) or reflective (the sun's reflective maps: the program's own surface, unlit).
enum class MainPassForm
{
    kLit, kDepthOnly, kReflective
};

Effect InstancedMainPassEffect(const std::string& name, uint32_t index, bool extrusion, MainPassForm form = MainPassForm::kLit)
{
    const bool depthOnly = form == MainPassForm::kDepthOnly;
    Effect e = PassEffect({name.c_str(), kPassVertex, depthOnly ? kPassNone : kPassNative, true});
    e.name = name;
    e.sourcePath = "Shaders\\" + name + ".fx";
    e.shaderKeys = {{kMainPassShaderKey + 2 * index, 0, 0, 0, 0},
                    {depthOnly                          ? kPassShaderKey + kPassNone
                     : form == MainPassForm::kReflective ? ReflectiveShaderKey(index)
                                                         : kMainPassShaderKey + 2 * index + 1,
                     0, 0, 0, 0}};
    const uint16_t matrix = uint16_t(FlagsOf(kTypeMatrix, 4, 4) | kFlagUsed);
    const uint16_t buffer = uint16_t(FlagsOf(kTypeBufferView, 1, 1) | kFlagUsed);
    AddInstancingParameters(e, extrusion ? "gExtrusionInstance3dStreamIndirectAtlasDataEnable" : "gfrAtlasModelTransformStreamDataEnable");
    std::vector<BufferBind> binds;
    if (extrusion)
    {
        e.parameters.push_back({"gExtrusionInstance3dStreamIndirectAtlasData", kInstancedRecords, 1, 8, buffer, {}});
        e.parameters.push_back({"gExtrusionIndirectionTransformBuffer", kInstancedTransforms, 1, 8, buffer, {}});
        binds = {{"gExtrusionInstance3dStreamIndirectAtlasData", kInstancedRecords, 0},
                 {"gExtrusionIndirectionTransformBuffer", kInstancedTransforms, 1}};
    }
    else
    {
        e.parameters.push_back({"gfrAtlasModelTransformStreamData", kInstancedRecords, 1, 8, buffer, {}});
        binds = {{"gfrAtlasModelTransformStreamData", kInstancedRecords, 0}};
    }
    // The global transform follows the pass-write instance bank.
    const uint16_t global = Location(kBankInstance, e.instanceSize);
    if (extrusion)
    {
        std::vector<uint8_t> identity(64, 0);
        const float one = 1.0f;
        for (int i = 0; i < 4; ++i)
            std::memcpy(identity.data() + 20 * i, &one, 4);
        e.parameters.push_back({"gExtrusionInstanceGlobalTransform", global, 1, 64, matrix, identity});
        e.instanceSize += 64;
    }
    for (Technique& t : e.techniques)
        for (Variant& v : t.variants)
        {
            for (Stage* s : {&v.vertex, &v.pixel})
            {
                FillProgram program = InstancingFill(s->constants);
                for (uint32_t row = 0; extrusion && row < 4; ++row)
                    program.push_back(FillOp(kFillCopy16, 16, uint16_t(global + 16 * row)));
                program.push_back(FillOp(kFillEnd, 0, kNoLocation));
                s->constants = program;
                s->constantBytes = uint16_t(s->constantBytes + (extrusion ? 0x90 : 0x50));
                AddSceneLighting(e, *s);
            }
            v.vertex.buffers = binds;
        }
    // The material's own texture, past the stream buffers' slots of the shared set.
    if (!depthOnly)
        AddPixelTexture(e, {"t_image", SpirvImages::kShape2D, kInstancedImageSlot, false});
    if (form == MainPassForm::kLit)
    {
        AddSceneShadowTexture(e);
        AddSceneLocalLightTiles(e);
        AddSceneAerialTexture(e);
        AddMainPassReading(e, index);
    }
    return e;
}

// The placed models' highlight mask program ("AtlasModelHighlight"): the highlight pass-write
// layout (neither depth test nor write) with the models' instancing constants and the switch of
// their flag stream; the vertex stage reads the transforms (slot 0) and flags (slot 1), the pixel
// stage the scene's linear depth ("gSceneDepthTexture", a pool texture that the main view's binder
// sets; slot 2). The mask blends by maximum: an object's seen surface wins over its hidden one, and
// the channels of overlapping objects each keep theirs.
Effect ModelHighlightMaskEffect(uint32_t index)
{
    Effect e = PassEffect({"AtlasModelHighlight", kPassVertex, kPassHighlight, false});
    e.shaderKeys = {{kMainPassShaderKey + 2 * index, 0, 0, 0, 0}, {kMainPassShaderKey + 2 * index + 1, 0, 0, 0, 0}};
    const uint16_t buffer = uint16_t(FlagsOf(kTypeBufferView, 1, 1) | kFlagUsed);
    AddInstancingParameters(e, "gfrAtlasModelTransformStreamDataEnable");
    e.parameters.push_back({"gfrAtlasModelFlagInstanceDataEnable", kInstancedFlagEnable, 1, 4, uint16_t(FlagsOf(kTypeInt, 1, 1) | kFlagUsed), {}});
    e.parameters.push_back({"gfrAtlasModelTransformStreamData", kInstancedRecords, 1, 8, buffer, {}});
    e.parameters.push_back({"gfrAtlasModelFlagInstanceData", kInstancedTransforms, 1, 8, buffer, {}});
    // A write through any effect (the global one's binder) rebuilds every instance's pair of it.
    e.parameters.push_back({"gSceneDepthTexture", kInstancedSceneDepth, 1, 8,
                            uint16_t(FlagsOf(kTypeTexture, 1, 1) | kFlagUsed | kFlagFeedsSamplerPair | kFlagAllInstances), {}});
    const uint32_t sampler = (e.instanceSize + 7) & ~7u, pair = sampler + 8;
    e.instanceSize = pair + 8;
    AddInstanceState(e, sampler, kKindSampler, {});
    e.samplerPairs.push_back({Location(kBankInstance, pair), kInstancedSceneDepth, Location(kBankInstance, sampler)});
    e.resourceSlots.push_back({Location(kBankInstance, pair), kKindSamplerPair});
    // Blend by maximum (operation 4) on every target, both factors one.
    const uint32_t opWord = e.definitionSize;
    e.definitionSize += 4;
    e.definitionInitial.resize(e.definitionSize, 0);
    e.definitionInitial[opWord] = 4;
    const uint16_t one = Location(kBankDefinition, 0), op = Location(kBankDefinition, opWord);
    for (StateRecord& state : e.states)
        if (state.kind == kKindBlend)
            state.program = {FillOp(kFillSkip, 8, kNoLocation), FillOp(kFillNarrow, 32, one), FillOp(kFillCopy, 4, one),
                             FillOp(kFillCopy, 4, one), FillOp(kFillCopy, 4, op), FillOp(kFillCopy, 4, one),
                             FillOp(kFillCopy, 4, one), FillOp(kFillCopy, 4, op), FillOp(kFillEnd, 0, kNoLocation)};
    for (Technique& t : e.techniques)
        for (Variant& v : t.variants)
        {
            for (Stage* s : {&v.vertex, &v.pixel})
            {
                FillProgram program = InstancingFill(s->constants);
                program.push_back(FillOp(kFillCopy, 4, kInstancedFlagEnable));
                program.push_back(FillOp(kFillSkip, 12, kNoLocation));
                program.push_back(FillOp(kFillEnd, 0, kNoLocation));
                s->constants = program;
                s->constantBytes = uint16_t(s->constantBytes + 0x60);
            }
            v.vertex.buffers = {{"gfrAtlasModelTransformStreamData", kInstancedRecords, 0},
                                {"gfrAtlasModelFlagInstanceData", kInstancedTransforms, 1}};
            v.pixel.pairs.push_back({"gSceneDepthTexture", Location(kBankInstance, pair), kInstancedImageSlot, kInstancedImageSlot});
        }
    return e;
}
} // namespace

namespace
{
// The particle program: camera-facing quads from the particle renderer's 112-byte instances (ten
// per-instance vertex elements, no vertex stream: the quad's corner is the vertex index), coloured
// by the instance's colour times the effect's sprite sheet ("pDiffuse_AlphaTexture", clamped),
// alpha blended over what the scene drew, depth tested and never written. The camera's axes are
// instance-bank vectors the renderer writes into each material's effect before it draws.
Effect ParticleMainPassEffect(uint32_t index)
{
    Effect e = PassEffect({"Particle", kPassVertex, kPassNative, true});
    e.shaderKeys = {{kMainPassShaderKey + 2 * index, 0, 0, 0, 0}, {kMainPassShaderKey + 2 * index + 1, 0, 0, 0, 0}};
    // Definition words the blend state copies: source alpha, its inverse, one (the device's
    // blend factor codes), behind the pass-write words of ones and zeros.
    const uint32_t words = (e.definitionSize + 3) & ~3u;
    e.definitionSize = words + 12;
    e.definitionInitial.resize(e.definitionSize, 0);
    const uint32_t factors[3] = {4, 5, 1};
    std::memcpy(e.definitionInitial.data() + words, factors, sizeof factors);
    const auto def = [](uint32_t offset) { return Location(kBankDefinition, offset); };
    for (StateRecord& state : e.states)
    {
        if (state.kind == kKindDepthStencil)
            // Test (the last word of ones) without writing (the first word of zeros).
            state.program = {FillOp(kFillNarrow, 8, def(28)), FillOp(kFillEnd, 0, kNoLocation)};
        else if (state.kind == kKindBlend)
            state.program = {FillOp(kFillSkip, 8, kNoLocation), FillOp(kFillNarrow, 32, def(0)),
                             FillOp(kFillCopy, 4, def(words)),     FillOp(kFillCopy, 4, def(words + 4)),
                             FillOp(kFillSkip, 4, kNoLocation),    FillOp(kFillCopy, 4, def(words + 8)),
                             FillOp(kFillCopy, 4, def(words + 4)), FillOp(kFillEnd, 0, kNoLocation)};
    }
    AddStageVector(e, "gParticleCameraRight", 12);
    AddStageVector(e, "gParticleCameraUp", 12);
    AddStageVector(e, "gStandardMapScales", 12);
    // The layer a material of the program files its passes in (the library reads the material's
    // own constant); kept in the instance bank so every layer default can carry it.
    const uint32_t layer = (e.instanceSize + 3) & ~3u;
    e.instanceSize = layer + 4;
    e.parameters.push_back({"pRenderLayer", Location(kBankInstance, layer), 1, 4, uint16_t(FlagsOf(kTypeInt, 1, 1) | kFlagUsed), {}});
    AddPixelTexture(e, {"pDiffuse_AlphaTexture", SpirvImages::kShape2D, 0, true});
    return e;
}
} // namespace

uint64_t MainPassBufferSlots(uint32_t i)
{
    // The instanced vertex stages' stream buffers: the model's transforms, the extrusions' records
    // and transforms, the highlight mask's transforms and flags; the particles' instances come as
    // vertex elements.
    // The lit pixel stages read the forward-plus lists.
    if (i % 2)
        return i / 2 < kTexturedMainPassPrograms + 2 ? kSceneLocalLightTileSlots : 0;
    if (i / 2 < kTexturedMainPassPrograms || i / 2 == kTexturedMainPassPrograms + 2)
        return 0;
    return i / 2 == kTexturedMainPassPrograms ? 1u : 3u;
}

std::vector<Effect> MainPassEffects()
{
    std::vector<Effect> out;
    const char* const names[kTexturedMainPassPrograms] = {"Terrain", "TerrainDecal", "PathSurface", "TerrainSkirt"};
    // The masked native-depth program's layout with the program's own shaders: its mask texture is
    // the material's surface texture.
    const auto textured = [&names](uint32_t i, MainPassForm form) {
        const bool reflective = form == MainPassForm::kReflective;
        const std::string name =
            std::string(names[i]) + (reflective ? kPassEffectSpecs[kReflectiveShadowWriteVariant].name : "");
        Effect e = PassEffect({name.c_str(), kPassVertex, kPassNativeMask, true});
        e.name = name;
        e.sourcePath = "Shaders\\" + name + ".fx";
        e.shaderKeys = {{kMainPassShaderKey + 2 * i, 0, 0, 0, 0},
                        {reflective ? ReflectiveShaderKey(i) : kMainPassShaderKey + 2 * i + 1, 0, 0, 0, 0}};
        for (Parameter& p : e.parameters)
            if (p.name == "c_maskTexture")
                p.name = "t_image";
        for (Technique& t : e.techniques)
            for (Variant& v : t.variants)
            {
                for (auto& pair : v.pixel.pairs)
                    if (pair.name == "c_maskTexture")
                        pair.name = "t_image";
                // The sun's constants follow the block on both stages, which fill the one constant
                // slot alike; programs that shade with the sun read them.
                AddSceneLighting(e, v.vertex);
                AddSceneLighting(e, v.pixel);
            }
        for (const TextureBinding& b : MainPassTextures(i))
            AddPixelTexture(e, b);
        if (!reflective)
        {
            AddSceneShadowTexture(e);
            AddSceneLocalLightTiles(e);
            AddSceneAerialTexture(e);
        }
        // The skirt's mask covers its extent: texture coordinate = position x z * scale + offset.
        if (i == 3)
            AddStageVector(e, "pSkirtMaskScaleOffset", 8);
        // Last, so the volume's constants end the block after the program's own.
        if (!reflective)
            AddMainPassReading(e, i);
        else
            for (Technique& t : e.techniques)
                t.rasterizer = kNoLocation;  // the cascade's biased, unculled state holds, as for the shadow write
        return e;
    };
    for (uint32_t i = 0; i < kTexturedMainPassPrograms; ++i)
        out.push_back(textured(i, MainPassForm::kLit));
    out.push_back(InstancedMainPassEffect("AtlasModel", kTexturedMainPassPrograms, false));
    out.push_back(InstancedMainPassEffect("Extrusion", kTexturedMainPassPrograms + 1, true));
    out.push_back(ParticleMainPassEffect(kTexturedMainPassPrograms + 2));
    out.push_back(ModelHighlightMaskEffect(kTexturedMainPassPrograms + 3));
    // The depth pre-pass programs of the opaque ones: a material of effect X finds "X" + the depth
    // pass's first variant name, and the atlas materials take theirs by that name. The decals lie
    // on the terrain and add no depth of their own.
    // The shadow pass's forms follow, named with its first variant: the same depth-only programs
    // with no rasteriser state of their own, so each cascade's biased, unculled state (bound with
    // its tile) holds for every caster it draws.
    for (const std::string& depth : {std::string(kPassEffectSpecs[kDepthPrePassVariant].name),
                                      std::string(kPassEffectSpecs[kShadowWriteVariant].name)})
    {
        const bool shadow = depth == kPassEffectSpecs[kShadowWriteVariant].name;
        const auto keepRasterizer = [shadow](Effect& e) {
            for (Technique& t : e.techniques)
                t.rasterizer = shadow ? kNoLocation : t.rasterizer;
        };
        for (uint32_t i : {0u, 2u, 3u})
        {
            Effect e = PassEffect({"", kPassVertex, kPassNone, true});
            e.name = names[i] + depth;
            e.sourcePath = "Shaders\\" + e.name + ".fx";
            e.shaderKeys = {{kMainPassShaderKey + 2 * i, 0, 0, 0, 0}, {kPassShaderKey + kPassNone, 0, 0, 0, 0}};
            // The vertex stage reads the sun's constants after the block, as in the main pass.
            for (Technique& t : e.techniques)
                for (Variant& v : t.variants)
                {
                    AddSceneLighting(e, v.vertex);
                    AddSceneLighting(e, v.pixel);
                }
            keepRasterizer(e);
            out.push_back(std::move(e));
        }
        out.push_back(InstancedMainPassEffect("AtlasModel" + depth, kTexturedMainPassPrograms, false, MainPassForm::kDepthOnly));
        keepRasterizer(out.back());
        out.push_back(InstancedMainPassEffect("Extrusion" + depth, kTexturedMainPassPrograms + 1, true, MainPassForm::kDepthOnly));
        keepRasterizer(out.back());
    }
    // Last the reflective shadow pass's forms, named with its variant ("TerrainReflectiveShadowWrite"
    // ... "ExtrusionReflectiveShadowWrite"): the program's vertex stage and textures, its reflective
    // pixel stage, and the cascade's rasteriser state.
    const std::string reflective = kPassEffectSpecs[kReflectiveShadowWriteVariant].name;
    for (uint32_t i : {0u, 2u, 3u})
        out.push_back(textured(i, MainPassForm::kReflective));
    for (const bool extrusion : {false, true})
    {
        out.push_back(InstancedMainPassEffect((extrusion ? "Extrusion" : "AtlasModel") + reflective,
                                              kTexturedMainPassPrograms + (extrusion ? 1 : 0), extrusion, MainPassForm::kReflective));
        for (Technique& t : out.back().techniques)
            t.rasterizer = kNoLocation;
    }
    return out;
}

std::vector<std::string> PassEffectNames()
{
    std::vector<std::string> out;
    for (const PassEffectSpec& spec : kPassEffectSpecs)
        out.push_back(spec.name);
    return out;
}
} // namespace EffectWriter
