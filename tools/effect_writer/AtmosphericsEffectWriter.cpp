// The atmosphere's two effects over the std140 block their shaders declare.
#include "tools/effect_writer/AtmosphericsEffectWriter.h"

#include "kestro/src/platform/gpu/SpirvImageBindings.h"

#include <cctype>

#include <algorithm>
#include <cstring>
#include <utility>

namespace EffectWriter
{
using namespace f3dxFormat;

namespace
{
// A shader type the block reader knows, with its std140 size and alignment in bytes. The alignment
// must be a power of two, because offsets are rounded with a mask.
struct BlockType
{
    const char* name;
    uint32_t type, rows, columns, size, align;
};
// The three-part vectors start on 16 bytes but fill only 12, so a float after a vec3 at 0 lands at
// 12. A type that is not listed makes ReadUniformBlock fail.
constexpr BlockType kBlockTypes[] = {
    {"int", kTypeInt, 1, 1, 4, 4},         {"uint", kTypeInt, 1, 1, 4, 4},      {"float", kTypeFloat, 1, 1, 4, 4},
    {"vec2", kTypeVector, 1, 2, 8, 8},     {"vec3", kTypeVector, 1, 3, 12, 16}, {"vec4", kTypeVector, 1, 4, 16, 16},
    {"uvec3", kTypeInt, 1, 3, 12, 16},     {"mat4", kTypeMatrix, 4, 4, 64, 16},
};

// The instance bank: the block at its own offsets, then the three state objects; the textures go
// after them. A definition word of zeros turns depth off.
enum : uint32_t
{
    kStateBlend,
    kStateDepth,
    kStateRasterizer,
    kStateCount
};

// Builds what the effects here share: shader keys, one parameter per block member, the three
// states and the program that copies the block into a stage's constants. It adds no technique.
// *states receives the offset of the first state slot, and the stage passed in may be a vertex
// stage too, as the water and the grid do.
Effect BlockEffect(const char* name, const char* sourcePath, const std::vector<BlockMember>& block, uint32_t blockBytes,
                   uint32_t keyBase, uint32_t shaderCount, Stage* pixel, uint32_t* states)
{
    Effect e;
    e.name = name;
    e.sourcePath = sourcePath;
    for (uint32_t i = 0; i < shaderCount; ++i)
        e.shaderKeys.push_back({keyBase + i, 0, 0, 0, 0});
    for (const BlockMember& m : block)
        e.parameters.push_back({m.name, Location(kBankInstance, m.offset), uint8_t(m.count), uint8_t(m.elementSize),
                                uint16_t(FlagsOf(m.type, m.rows, m.columns) | kFlagUsed), {}});
    e.definitionSize = 4;
    e.definitionInitial.assign(4, 0);
    *states = (blockBytes + 7) & ~7u;
    // State slots are 8 bytes each: for a block of 96 bytes they lie at 96, 104 and 112, and the
    // bank ends at 120.
    AddInstanceState(e, *states + 8 * kStateBlend, kKindBlend, {});
    AddInstanceState(e, *states + 8 * kStateDepth, kKindDepthStencil, {FillOp(kFillNarrow, 4, Location(kBankDefinition, 0))});
    AddInstanceState(e, *states + 8 * kStateRasterizer, kKindRasterizer, {});
    e.instanceSize = *states + 8 * kStateCount;
    // The pixel stage's constants are the bank's first bytes, copied as they lie.
    for (uint32_t at = 0; at < blockBytes;)
    {
        // One copy takes at most 240 bytes: a block of 496 becomes copies of 240, 240 and 16.
        const uint32_t n = std::min<uint32_t>(blockBytes - at, 240);
        pixel->constants.push_back(FillOp(kFillCopy, n, Location(kBankInstance, at)));
        at += n;
    }
    pixel->constants.push_back(FillOp(kFillEnd, 0, kNoLocation));
    pixel->constantBytes = uint16_t(blockBytes);
    return e;
}

Technique FullScreenTechnique(const char* name, uint32_t states, const Stage& pixel, uint32_t pixelShader)
{
    Technique t;
    t.name = name;
    t.blend = Location(kBankInstance, states + 8 * kStateBlend);
    t.depthStencil = Location(kBankInstance, states + 8 * kStateDepth);
    t.rasterizer = Location(kBankInstance, states + 8 * kStateRasterizer);
    Variant v;
    v.vertex.shader = 0;
    v.pixel = pixel;
    // Set after the whole stage is copied, since the copy brings its own shader number.
    v.pixel.shader = pixelShader;
    t.variants.push_back(v);
    return t;
}
// A second variant of a full-screen technique's one, drawn by pixel stage `shader`, chosen by the
// block's `selector` (0 the first variant, 1 the second).
void AddSelectedVariant(Technique& t, const std::vector<BlockMember>& block, const char* selector, uint32_t shader)
{
    // The copy takes the first variant as it is now, so its stages and constants must be set
    // before this call; only the pixel shader differs.
    Variant second = t.variants[0];
    second.pixel.shader = shader;
    t.variants.push_back(second);
    for (const BlockMember& m : block)
        if (m.name == selector)
            t.selectors.push_back({m.name, Location(kBankInstance, m.offset), 0, 1});
}
}  // namespace

// Parses the text between the first opening and the first closing brace as a list of members and
// gives them std140 offsets in the order they stand. Returns false with a message in *error when
// there is no block, a member is not understood or the block is too large; *members may then hold
// the part already read.
bool ReadUniformBlock(const std::string& text, std::vector<BlockMember>* members, uint32_t* bytes, std::string* error)
{
    std::string clean;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text.compare(i, 2, "//") == 0)
        {
            while (i < text.size() && text[i] != '\n')
                ++i;
            // The loop's own step skips the newline, so this space keeps the words on both sides
            // apart.
            clean += ' ';
            continue;
        }
        clean += text[i];
    }
    const size_t open = clean.find('{'), close = clean.find('}');
    if (open == std::string::npos || close == std::string::npos || close < open)
    {
        *error = "no uniform block";
        return false;
    }
    members->clear();
    uint32_t offset = 0;
    const std::string body = clean.substr(open + 1, close - open - 1);
    for (size_t at = 0, end; (end = body.find(';', at)) != std::string::npos; at = end + 1)
    {
        std::vector<std::string> words;
        std::string word;
        // Anything but letters, digits and underscores separates words, so vec4 c_rows[3] gives
        // vec4, c_rows and 3. The added space closes the last word.
        for (char c : body.substr(at, end - at) + " ")
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '_')
                word += c;
            else if (!word.empty())
                words.push_back(word), word.clear();
        if (words.empty())
            continue;
        const BlockType* type = nullptr;
        for (const BlockType& t : kBlockTypes)
            if (words[0] == t.name)
                type = &t;
        // Two words are a plain member, three an array. A qualifier in front would stand where the
        // type is expected and is refused.
        if (!type || (words.size() != 2 && words.size() != 3))
        {
            *error = "unsupported block member \"" + body.substr(at, end - at) + "\"";
            return false;
        }
        BlockMember m;
        m.name = words[1];
        m.type = type->type;
        m.rows = type->rows;
        m.columns = type->columns;
        m.elementSize = type->size;
        uint32_t align = type->align;
        if (words.size() == 3)
        {
            // Arrays step by whole 16-byte rows.
            m.count = uint32_t(std::stoul(words[2]));
            // An element is padded to whole rows: a float[3] takes 48 bytes and a vec3[2] takes
            // 32, while a mat4 element stays at 64.
            m.elementSize = (type->size + 15) & ~15u;
            align = 16;
        }
        // Rounds up to the alignment: a vec3 after a float moves from 4 to 16 and ends at 28,
        // where another float fits without a gap.
        offset = (offset + align - 1) & ~(align - 1);
        m.offset = offset;
        offset += m.count * m.elementSize;
        members->push_back(m);
    }
    *bytes = (offset + 15) & ~15u;
    if (*bytes > kConstantBufferBytes)
    {
        *error = "block larger than a constant buffer";
        return false;
    }
    return true;
}

std::vector<TextureBinding> AtmosphericsBackgroundTextures()
{
    return {{"c_atmosphericLutTexture", SpirvImages::kShape2DArray, 0, true},
            {"c_cloud_noiseTexture", SpirvImages::kShape2D, 1, false},
            {"c_cloud_worleyNoiseTexture", SpirvImages::kShape3D, 2, false}};
}

Effect AtmosphericsEffect(const std::vector<BlockMember>& block, uint32_t blockBytes)
{
    Stage pixel;
    uint32_t states = 0;
    Effect e = BlockEffect("atmospherics", "Shaders\\atmospherics.fx", block, blockBytes, kAtmosphericsShaderKey,
                           kAtmosphericsShaderCount, &pixel, &states);
    // The background's textures first (they join every technique there is), then the table's
    // technique, which samples nothing.
    // The background's variants by "c_renderClouds": 0 the sky without the cloud layer (shader 3),
    // 1 with it (shader 1); both bind the same textures.
    Technique background = FullScreenTechnique("Atmospherics_Background", states, pixel, 3);
    AddSelectedVariant(background, block, "c_renderClouds", 1);
    e.techniques.push_back(background);
    for (const TextureBinding& b : AtmosphericsBackgroundTextures())
        AddPixelTexture(e, b);
    e.techniques.push_back(FullScreenTechnique("Atmospherics_RTLUT", states, pixel, 2));
    return e;
}

// The variant number is the index into the technique's variants: 1 is the cube's, other values get
// the three textures below.
std::vector<TextureBinding> CompositeAtmosphericsTextures(uint32_t variant)
{
    if (variant == 1)
        return {{"c_atmosphericIBLTexture", SpirvImages::kShapeCube, 3, true}};
    return {{"c_atmosphericTexture", SpirvImages::kShape2D, 0, true},
            {"c_atmosphericLutTexture", SpirvImages::kShape2DArray, 1, true},
            {"c_grainTexture", SpirvImages::kShape2D, 2, false}};
}

Effect CompositeAtmosphericsEffect(const std::vector<BlockMember>& block, uint32_t blockBytes)
{
    Stage pixel;
    uint32_t states = 0;
    Effect e = BlockEffect("compositeAtmospherics", "Shaders\\compositeAtmospherics.fx", block, blockBytes,
                           kCompositeAtmosphericsShaderKey, kCompositeAtmosphericsShaderCount, &pixel, &states);
    // The cube's variant binds only the cube: a view that never had a sky image draws without one.
    Technique t = FullScreenTechnique("CompositeAtmospherics", states, pixel, 1);
    AddSelectedVariant(t, block, "c_renderIBL", 2);
    e.techniques.push_back(t);
    // Each texture once.
    std::vector<std::string> added;
    // The textures of both variants go into the effect first; the next loop then takes from each
    // variant what it does not use, leaving three textures in variant 0 and the cube in variant 1.
    for (uint32_t variant = 0; variant < 2; ++variant)
        for (const TextureBinding& b : CompositeAtmosphericsTextures(variant))
            if (std::find(added.begin(), added.end(), b.name) == added.end())
            {
                added.push_back(b.name);
                AddPixelTexture(e, b);
            }
    for (uint32_t variant = 0; variant < 2; ++variant)
    {
        std::vector<PairBind>& pairs = e.techniques[0].variants[variant].pixel.pairs;
        const std::vector<TextureBinding> own = CompositeAtmosphericsTextures(variant);
        pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                                   [&own](const PairBind& p) {
                                       return std::none_of(own.begin(), own.end(),
                                                           [&p](const TextureBinding& b) { return b.name == p.name; });
                                   }),
                    pairs.end());
    }
    return e;
}
// Variant 0 uses a subset of variant 1, so the effect can add variant 1's list and strip the rest
// from variant 0.
std::vector<TextureBinding> WaterSurfaceTextures(uint32_t variant)
{
    const TextureBinding noise = {"gSeaNormalMapTexture1", SpirvImages::kShape2D, 1, false};
    if (variant == 0)
        return {noise};
    return {{"gSeaNormalMapTexture0", SpirvImages::kShape2D, 0, false}, noise};
}

Effect WaterSurfaceEffect(const std::vector<BlockMember>& block, uint32_t blockBytes)
{
    // The block's copy goes to the vertex stage; the pixel stages read the block it fills.
    Stage vertex;
    uint32_t states = 0;
    Effect e = BlockEffect("WaterSimulationMaterial", "Shaders\\WaterSimulationMaterial.fx", block, blockBytes,
                           kWaterSurfaceShaderKey, kWaterSurfaceShaderCount, &vertex, &states);
    // The water draws over the opaque scene: depth-tested (the definition word's first byte), and
    // writing no depth (its second) so the translucent range behind it still draws.
    e.definitionInitial = {1, 0, 0, 0};
    Technique t = FullScreenTechnique("WaterSurface", states, Stage{}, 1);
    t.variants[0].vertex = vertex;
    t.variants[0].vertex.shader = 0;
    // Comes after the vertex stage is set, so the second variant is copied with its constants.
    AddSelectedVariant(t, block, "g_drawsMaps", 2);
    // The simulated sea's vertex stage (shader 3) reads the displacement map.
    t.variants[1].vertex.shader = 3;
    e.techniques.push_back(t);
    for (const TextureBinding& b : WaterSurfaceTextures(1))
        AddPixelTexture(e, b);
    // The displacement map goes to the vertex stage of the simulated sea's variant alone.
    AddPixelTexture(e, {"gSeaNormalMapTexture2", SpirvImages::kShape2D, 2, false});
    // The displacement map was added as a pixel texture. Variant 1 gets it in its vertex stage
    // instead, and variant 0 loses it.
    for (Variant& v : e.techniques[0].variants)
    {
        auto displacement = std::find_if(v.pixel.pairs.begin(), v.pixel.pairs.end(),
                                         [](const PairBind& p) { return p.name == "gSeaNormalMapTexture2"; });
        if (displacement == v.pixel.pairs.end())
            continue;
        // Copied before the erase, which invalidates the iterator.
        if (&v != &e.techniques[0].variants[0])
            v.vertex.pairs.push_back(*displacement);
        v.pixel.pairs.erase(displacement);
    }
    // The sea beyond the simulation binds only the noise.
    std::vector<PairBind>& far = e.techniques[0].variants[0].pixel.pairs;
    far.erase(std::remove_if(far.begin(), far.end(), [](const PairBind& p) { return p.name == "gSeaNormalMapTexture0"; }),
              far.end());
    return e;
}

namespace
{
// The order matters: odd indexes are the occluded passes, and the shader, texture and state
// choices below go by index.
const char* const kGridTechniques[6] = {"PlanePass", "OccludedPlanePass", "LinePass",
                                        "OccludedLinePass", "PointPass", "OccludedPointPass"};
}  // namespace

uint32_t GridVertexShader(uint32_t technique) { return technique; }
// Planes and lines share pixel shaders 6 and 7, points have 8 and 9; the odd one of each pair is
// for the occluded pass.
uint32_t GridPixelShader(uint32_t technique) { return (technique < 4 ? 6 : 8) + technique % 2; }

std::vector<TextureBinding> GridTextures(uint32_t technique)
{
    if (technique == 0 || technique == 2)
        return {};
    return {{"g_normalizedDepthTexture", SpirvImages::kShape2D, 0, true}};
}

// Takes the block, the shader keys and the rasterizer from the block effect, then replaces the
// definition bank, adds its own blend and depth states and a buffer of transforms, and makes six
// techniques with one variant each. The block effect's blend and depth states stay in the bank,
// but no technique here points at them.
Effect GridEffect(const std::vector<BlockMember>& block, uint32_t blockBytes)
{
    Stage vertex;
    uint32_t states = 0;
    Effect e = BlockEffect("fRenderGrid", "Shaders\\fRenderGrid.fx", block, blockBytes, kGridShaderKey, kGridShaderCount,
                           &vertex, &states);
    // The definition words the states read (word 0 is the block effect's own depth switch).
    enum : uint32_t
    {
        // Byte offsets into the definition bank. The two depth pairs overlap: the 0 at byte 8 ends
        // the first and begins the second. The stencil words fill bytes 24 to 35, the face 36 to
        // 51 and the eight ones 52 to 83.
        kDepthOnNoWrite = 4,   // 1, 0
        kDepthOff = 8,         // 0, 0
        kGreater = 16,         // the depth comparison masks: 1 greater, 2 equal, 4 less
        kLessEqual = 20,
        kStencilOn = 24,       // enable 1, read mask 0x01, write mask 0xFF
        kStencilFace = 36,     // keep, keep, keep, equal
        kOnes = 52,            // eight ones: every target blends
        kSrcAlpha = 84,
        kInvSrcAlpha = 88,
        kDefinitionBytes = 92,
    };
    std::vector<uint32_t> words(kDefinitionBytes / 4, 0);
    auto word = [&words](uint32_t at, uint32_t v) { words[at / 4] = v; };
    word(kDepthOnNoWrite, 1);
    word(kGreater, 1);
    // The masks add up: 2 for equal plus 4 for less.
    word(kLessEqual, 6);
    word(kStencilOn, 1), word(kStencilOn + 4, 0x01), word(kStencilOn + 8, 0xFF);
    // The fourth word of the face is the comparison; the three before it stay 0, which is keep.
    word(kStencilFace + 12, 2);
    for (uint32_t i = 0; i < 8; ++i)
        word(kOnes + 4 * i, 1);
    word(kSrcAlpha, 4);
    word(kInvSrcAlpha, 5);
    // Replaces the one-word bank from BlockEffect. Word 0 stays 0, so the depth state made there
    // still reads zeros.
    e.definitionSize = kDefinitionBytes;
    e.definitionInitial.assign(kDefinitionBytes, 0);
    std::memcpy(e.definitionInitial.data(), words.data(), kDefinitionBytes);
    const auto def = [](uint32_t at) { return Location(kBankDefinition, at); };

    // The states after the block effect's three: the alpha blend and the three depth-stencils.
    const uint32_t blend = (e.instanceSize + 7) & ~7u, plain = blend + 8, occluded = plain + 8, occludedPoint = occluded + 8;
    // With a block of 96 bytes the bank ended at 120: the blend lies at 120, the depth states at
    // 128, 136 and 144, the buffer at 152, and the bank now ends at 160.
    const uint32_t transforms = occludedPoint + 8;
    e.instanceSize = transforms + 8;
    AddInstanceState(e, blend, kKindBlend,
                     {FillOp(kFillSkip, 8, kNoLocation), FillOp(kFillNarrow, 32, def(kOnes)), FillOp(kFillCopy, 4, def(kSrcAlpha)),
                      FillOp(kFillCopy, 4, def(kInvSrcAlpha)), FillOp(kFillSkip, 4, kNoLocation),
                      FillOp(kFillCopy, 4, def(kSrcAlpha)), FillOp(kFillCopy, 4, def(kInvSrcAlpha))});
    // Builds the fill program of one depth-stencil state. Without stencil it stops after the
    // comparison; with it, the same face words are copied twice, once for each face.
    auto depthStencil = [&](uint32_t depth, uint32_t comparison, bool stencil) {
        FillProgram p = {FillOp(kFillNarrow, 8, def(depth)), FillOp(kFillSkip, 2, kNoLocation),
                         FillOp(kFillCopy, 4, def(comparison))};
        if (stencil)
            p.insert(p.end(), {FillOp(kFillNarrow, 12, def(kStencilOn)), FillOp(kFillSkip, 1, kNoLocation),
                               FillOp(kFillCopy, 16, def(kStencilFace)), FillOp(kFillCopy, 16, def(kStencilFace))});
        return p;
    };
    AddInstanceState(e, plain, kKindDepthStencil, depthStencil(kDepthOnNoWrite, kGreater, false));
    AddInstanceState(e, occluded, kKindDepthStencil, depthStencil(kDepthOnNoWrite, kLessEqual, true));
    AddInstanceState(e, occludedPoint, kKindDepthStencil, depthStencil(kDepthOff, kLessEqual, true));
    const uint16_t transformsAt = Location(kBankInstance, transforms);
    e.parameters.push_back({"g_transforms", transformsAt, 1, 8, uint16_t(FlagsOf(kTypeBufferView, 1, 1) | kFlagUsed), {}});
    // The buffer's location is used three times: as a parameter, as a resource slot and in each
    // variant's vertex buffers. They have to name the same 8 bytes.
    e.resourceSlots.push_back({transformsAt, kKindBufferView});

    for (uint32_t i = 0; i < 6; ++i)
    {
        Technique t;
        t.name = kGridTechniques[i];
        t.blend = Location(kBankInstance, blend);
        t.rasterizer = Location(kBankInstance, states + 16);
        const bool hidden = i % 2 == 1;
        // Techniques 0, 2 and 4 take plain, 1 and 3 take occluded, and 5 takes occludedPoint,
        // which differs from occluded by having depth off.
        t.depthStencil = Location(kBankInstance, !hidden ? plain : i == 5 ? occludedPoint : occluded);
        // The stencil reference is read from the definition bank too, and it borrows the 1 stored
        // at kDepthOnNoWrite; changing that word would change the reference as well.
        if (hidden)
            t.stencilRef = def(kDepthOnNoWrite);  // 1
        Variant v;
        v.vertex = vertex;
        v.vertex.shader = GridVertexShader(i);
        v.vertex.buffers = {{"g_transforms", transformsAt, 1}};
        v.pixel.shader = GridPixelShader(i);
        t.variants.push_back(v);
        e.techniques.push_back(t);
    }
    // Has to follow the loop above, so that the techniques exist when the texture joins them.
    // Techniques 0 and 2 sample nothing and are cleared afterwards.
    for (const TextureBinding& b : GridTextures(1))
        AddPixelTexture(e, b);
    for (uint32_t i = 0; i < 6; ++i)
        if (GridTextures(i).empty())
            e.techniques[i].variants[0].pixel.pairs.clear();
    return e;
}
}  // namespace EffectWriter
