// The shader selector's tables: fill types to techniques by texture kind, the switches each mesh
// kind sets, and the constant block's colour rows.
#include "interface/movies/render/ShaderSelector.h"

#include "render/device/f3dCachedState.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dSlotTables.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectFormat.h"
#include "render/device/f3dxEffectPool.h"

#include <algorithm>
#include <cstring>

namespace movies
{
// Turns a fill and a mesh kind into a technique number, six switch bytes and a staged constant
// block, then sends them to the bound effect and the context. SetFill leaves the texture kind and
// colour in members for SetPrimitive, which picks the technique and restages the colour rows if
// they changed. ApplyShader and UploadConstants then send what the changed flags mark, so they
// belong after SetPrimitive. This table's order is fixed: SetPrimitive selects techniques by their
// position here.
const char* const ShaderSelector::kTechniqueNames[kTechniqueCount] = {"NoneNoTex",
                                                                      "MaskNoTex",
                                                                      "SolidColorNoTex",
                                                                      "VertexColorNoTex",
                                                                      "VertexColorEdgeAANoTex",
                                                                      "TextureYUV",
                                                                      "TextureYUVA",
                                                                      "TextureRGBA",
                                                                      "TextureEdgeAARGBA",
                                                                      "TextureVertexColorRGBA",
                                                                      "TextureVertexColorEdgeAARGBA",
                                                                      "Texture2RGBA",
                                                                      "Texture2EdgeAARGBA",
                                                                      "UVTextureYUV",
                                                                      "UVTextureYUVA",
                                                                      "UVTextureRGBA",
                                                                      "UVTextureAlphaVertexColorAlphaTex",
                                                                      "UVTextureAlphaVertexColorRGBA",
                                                                      "UVTextureDistanceFieldAlphaVertexColorAlphaTex",
                                                                      "UVTextureDistanceFieldAlphaVertexColorRGBA"};

// In the order of the Switch enum, since Bind, SetPrimitive and ApplyShader use one index for the
// name, the value and the parameter.
const char* const ShaderSelector::kSwitchNames[kSwitchCount] = {"c_batched", "c_instanced",
                                                               "c_alphaWrite", "c_factors", "c_multiply", "c_instanceStream"};

// m_indices has no initializer of its own; -1 makes TechniqueIndex report every technique as
// absent until Bind finds it.
ShaderSelector::ShaderSelector()
{
    for (int32_t& index : m_indices)
        index = -1;
}

ShaderSelector::~ShaderSelector()
{
    Bind(nullptr);
}

// Also zeroes the stored switch values without marking them changed. BeginScene marks them for
// sending, and an instance stream already bound has to be announced again through
// SetInstanceStream.
void ShaderSelector::Bind(f3dxEffect* effect)
{
    // The new reference is taken before the old one is dropped, so binding the effect already held
    // cannot release its last reference in between.
    if (effect)
        effect->AddRef();
    if (m_effect)
        m_effect->Release();
    m_effect = effect;
    for (uint32_t t = 0; t < kTechniqueCount; ++t)
    {
        m_indices[t] = -1;
        const uint32_t count = effect ? effect->Definition()->TechniqueCount() : 0;
        // Stops at the first match. With no effect the count is 0, so every index stays -1.
        for (uint32_t i = 0; i < count && m_indices[t] < 0; ++i)
            if (const char* name = effect->Definition()->TechniqueName(i); name && std::strcmp(name, kTechniqueNames[t]) == 0)
                m_indices[t] = int32_t(i);
    }
    for (uint32_t s = 0; s < kSwitchCount; ++s)
    {
        m_switchParams[s] = effect ? effect->FindParameter(kSwitchNames[s], false) : nullptr;
        m_switches[s] = 0;
    }
}

void ShaderSelector::BeginScene()
{
    m_technique = 0;
    m_switchesChanged = m_techniqueChanged = m_colourChanged = true;
}

// Only records state, which SetPrimitive reads later, so it must run first. Both refusals return
// before m_textureKind is assigned, leaving the previous fill's kind in place. For example, format
// 200 with type 11 records kTextureYUV, and SetPrimitive then picks technique 13; the same format
// with type 9 is refused.
bool ShaderSelector::SetFill(uint32_t fillType, uint32_t colour, uint32_t textureFormat)
{
    if (fillType == kFillSolidColour)
    {
        if (colour != m_colour)
        {
            m_colour = colour;
            m_colourChanged = true;
        }
        m_textureKind = kTextureNone;
        return true;
    }
    if (fillType < kFillTexture)
    {
        m_textureKind = kTextureNone;
        return true;
    }
    // Planar YUV serves the single-texture types only, alpha-only textures the UV alpha type.
    TextureKind kind = kTextureRGBA;
    if (textureFormat == kFormatYUV || textureFormat == kFormatYUVAlt)
    {
        if (fillType != kFillTexture && fillType != kFillUVTexture)
            return false;
        kind = kTextureYUV;
    }
    else if (textureFormat == kFormatAlpha)
    {
        if (fillType != kFillUVAlphaVertexColour)
            return false;
        kind = kTextureAlpha;
    }
    m_textureKind = kind;
    return true;
}

// The format check comes first, so a refused fill binds nothing. Without a context, or for a type
// below kFillTexture, the kind is still recorded and the call succeeds.
bool ShaderSelector::SetFill(uint32_t fillType, uint32_t colour, uint32_t textureFormat, f3dContext* context,
                             const Binding* texture0, uint32_t planes0, const Binding* texture1, uint32_t planes1)
{
    if (!SetFill(fillType, colour, textureFormat))
        return false;
    if (!context || fillType < kFillTexture)
        return true;
    for (uint32_t i = 0; i < planes0 && texture0 && i < kBindingSlots; ++i)
        BindPlane(*context, i, texture0[i]);
    // Texture 1 follows directly after texture 0's planes: with one plane each they take slots 0
    // and 1. Planes that would fall past kBindingSlots are skipped.
    if ((fillType == 9 || fillType == 10) && texture1)
        for (uint32_t i = 0; i < planes1 && planes0 + i < kBindingSlots; ++i)
            BindPlane(*context, planes0 + i, texture1[i]);
    return true;
}

// The slot indexes m_bound unchecked; both loops in SetFill keep it below kBindingSlots.
void ShaderSelector::BindPlane(f3dContext& context, uint32_t slot, const Binding& binding)
{
    Binding& cached = m_bound[slot];
    // A cached entry stands only while the context still holds it: a texture released since (its
    // slot forgotten) and another made at its address must be bound anew.
    const f3dSlotTables& tables = context.Slots();
    constexpr uint32_t kPixel = 1;
    if (cached.texture == binding.texture && cached.sampler == binding.sampler &&
        tables.textures[kPixel][slot] == binding.texture && tables.samplers[kPixel][slot] == binding.sampler)
        return;
    cached = binding;
    context.SetSampler(kPixel, slot, binding.sampler);
    context.SetTexture(kPixel, slot, binding.texture);
    ++m_textureBinds;
}

// The cache is cleared even without a context, and together with the slots, so the next scene's
// first fill does not match an old entry.
void ShaderSelector::EndScene(f3dContext* context)
{
    if (context)
        for (uint32_t stage = 0; stage < 2; ++stage)
            for (uint32_t slot = 0; slot < 4; ++slot)
            {
                context->SetSampler(stage, slot, nullptr);
                context->SetTexture(stage, slot, nullptr);
            }
    for (uint32_t slot = 0; slot < 4; ++slot)
        m_bound[slot] = Binding();
}

// Nothing is written until a technique is found, so a refused primitive leaves the technique,
// switches and constants as they were.
bool ShaderSelector::SetPrimitive(uint32_t fillFlags, uint32_t meshKind, bool usesFactors, uint32_t fillType)
{
    const TextureKind k = m_textureKind;
    uint32_t technique = kNoTechnique;
    bool factors = usesFactors;
    switch (fillType)
    {
    case 0:
    case 1:
    case 2:
    case 3:
        technique = fillType;
        break;
    case 4:
        technique = 4, factors = true;
        break;
    case 5:
        technique = k == kTextureRGBA ? 7 : k == kTextureYUV ? 5 : k == kTextureYUVA ? 6 : kNoTechnique;
        break;
    case 6:
    case 8:
    case 9:
    // Type 6 maps to 8, and types 8, 9 and 10 map to 10, 11 and 12; technique 9 between them
    // belongs to type 7.
    case 10:
        // The RGBA-only types, all with factors.
        technique = k == kTextureRGBA ? (fillType == 6 ? 8 : fillType + 2) : kNoTechnique;
        factors = true;
        break;
    case 7:
        technique = k == kTextureRGBA ? 9 : kNoTechnique;
        break;
    case 11:
        technique = k == kTextureRGBA ? 15 : k == kTextureYUV ? 13 : k == kTextureYUVA ? 14 : kNoTechnique;
        break;
    case 12:
        technique = k == kTextureRGBA ? 17 : k == kTextureAlpha ? 16 : kNoTechnique;
        break;
    default:
        break;
    }
    if (technique == kNoTechnique)
        return false;
    // Set even when the technique is the same as before, so ApplyShader does not return early and
    // the effect is applied for this primitive.
    m_techniqueChanged = true;
    m_technique = technique;
    // Bit 2 of the flags is alpha write and bit 0 is multiply. Flags 5 with type 8 and the
    // instanced kind give 1, 1, 1, 1, 1, the factors switch being on whatever usesFactors says.
    // The last entry carries the current value over, because only SetInstanceStream decides it.
    const uint8_t values[kSwitchCount] = {uint8_t(meshKind == kMeshBatch || meshKind == kMeshInstanced),
                                          uint8_t(meshKind == kMeshInstanced),
                                          uint8_t((fillFlags >> 2) & 1u),
                                          uint8_t(factors),
                                          uint8_t(fillFlags & 1u),
                                          m_switches[kSwitchInstanceStream]};
    for (uint32_t s = 0; s < kSwitchCount; ++s)
        if (values[s] != m_switches[s])
        {
            m_switches[s] = values[s];
            m_switchesChanged = true;
        }
    // Colour and scale changes are gathered here, so several of them before one primitive cost a
    // single rewrite.
    if (m_colourChanged)
    {
        WriteColourRows();
        m_colourChanged = false;
    }
    return true;
}

// The solid type accepts every format, so SetFill's result needs no check. Flags of 0 turn alpha
// write and multiply off.
bool ShaderSelector::SetSolidFill(uint32_t colour)
{
    SetFill(kFillSolidColour, colour, 0);
    return SetPrimitive(0, kMeshBatch, true, kFillSolidColour);
}

void ShaderSelector::SetInstanceStream(bool bound)
{
    if (m_switches[kSwitchInstanceStream] != uint8_t(bound))
    {
        m_switches[kSwitchInstanceStream] = uint8_t(bound);
        m_switchesChanged = true;
    }
}

// Reads four floats and does not compare them with the old ones, so each call causes a rewrite.
// They reach the staged blocks at the next successful SetPrimitive.
void ShaderSelector::SetScaleConstant(const float value[4])
{
    std::memcpy(m_scale, value, sizeof m_scale);
    m_colourChanged = true;
}

// Never shrinks a block. SetRows may grow it without rewriting the colour rows, so those depend on
// Resize keeping the bytes already there.
void ShaderSelector::Grow(fArray<uint8_t>& bytes, uint32_t size)
{
    if (bytes.Count() < size)
        bytes.Resize(size);
}

void ShaderSelector::WriteColourRows()
{
    // Reorders 0xAARRGGBB to red, green, blue, alpha in 0 to 1: 0x80FF4000 becomes about 1.0,
    // 0.251, 0.0, 0.502.
    const float colour[4] = {float((m_colour >> 16) & 0xFF) / 255.0f, float((m_colour >> 8) & 0xFF) / 255.0f,
                             float(m_colour & 0xFF) / 255.0f, float(m_colour >> 24) / 255.0f};
    for (fArray<uint8_t>* staged : {&m_vertexConstants, &m_pixelConstants})
    {
        Grow(*staged, kBlockMinimum);
        std::memcpy(staged->Data(), colour, kRowBytes);
        std::memcpy(staged->Data() + kRowBytes, m_extra, kRowBytes);
        std::memcpy(staged->Data() + 2 * kRowBytes, m_scale, kRowBytes);
    }
    m_vertexChanged = m_pixelChanged = true;
}

void ShaderSelector::SetRows(const void* rows, uint32_t n)
{
    // Both stages' blocks carry the rows: the device layer gives a constant-buffer slot one buffer
    // for both stages (the pixel stage's when it has one), so the vertex stage reads whichever is
    // bound.
    const uint32_t padded = (n + 3) / 4 * 4;
    for (fArray<uint8_t>* staged : {&m_vertexConstants, &m_pixelConstants})
    {
        // With n = 5, padded is 8 and the block needs 16 * (8 + 4 + 1) = 208 bytes. The rows fill
        // bytes 64 to 143 and zeros 144 to 191. With n = 0 the size is 80, the same as
        // kBlockMinimum.
        Grow(*staged, kRowBytes * (padded + kFirstRow + 1));
        uint8_t* at = staged->Data() + kFirstRow * kRowBytes;
        if (n)
            std::memcpy(at, rows, size_t(n) * kRowBytes);
        std::memset(at + size_t(n) * kRowBytes, 0, size_t(padded - n) * kRowBytes);
    }
    m_vertexChanged = m_pixelChanged = true;
}

// With no effect bound it returns before clearing any flag, so the pending changes wait for one.
bool ShaderSelector::ApplyShader(f3dxEffectPool* pool)
{
    if (!m_effect)
        return false;
    if (m_switchesChanged)
    {
        // Without this, a switch change alone would stop at the technique check below and the new
        // values would see no Apply.
        m_techniqueChanged = true;
        // One changed switch sends all the switches the effect has, and m_switchWrites counts each
        // of them.
        for (uint32_t s = 0; s < kSwitchCount; ++s)
            if (m_switchParams[s])
            {
                const int32_t value = m_switches[s];
                m_effect->SetRawValue(m_switchParams[s], &value);
                ++m_switchWrites;
            }
        m_switchesChanged = false;
    }
    if (!m_techniqueChanged)
        return true;
    m_techniqueChanged = false;
    // A technique name the effect lacks is passed on as -1.
    if (pool)
        pool->SetTechnique(m_technique < kTechniqueCount ? m_indices[m_technique] : -1);
    ++m_applies;
    return m_effect->Apply();
}
// The stages are independent: a failure in one does not stop the other. With nothing changed it
// returns true without mapping.
bool ShaderSelector::UploadConstants(f3dContext* context)
{
    if (!context || !context->Platform())
        return false;
    constexpr uint32_t kSlot = 1;
    const fArray<uint8_t>* staged[2] = {&m_vertexConstants, &m_pixelConstants};
    bool* changed[2] = {&m_vertexChanged, &m_pixelChanged};
    bool ok = true;
    for (uint32_t stage = 0; stage < 2; ++stage)
    {
        if (!*changed[stage])
            continue;
        // Makes the stage's buffer of the slot on first use and binds it there.
        context->SetConstantBuffers(stage, kSlot, 1);
        GpuBuffer* buffer = context->ConstantBuffer(stage, kSlot);
        if (!buffer)
        {
            ok = false;
            continue;
        }
        GpuMappedSubresource mapped = {};
        // Discarding drops the buffer's earlier contents, so the staged block is copied from its
        // start rather than just the rows that changed.
        const GpuResult r = context->Platform()->Map(buffer, 0, kGpuMap_WRITE_DISCARD, 0, &mapped);
        if (!f3dDevice::CheckResult(r, context->Device() ? context->Device()->PlatformDevice() : nullptr) || !mapped.data)
        {
            ok = false;
            continue;
        }
        const uint32_t bytes = std::min<uint32_t>(staged[stage]->Count(), f3dxFormat::kConstantBufferBytes);
        if (bytes)
            std::memcpy(mapped.data, staged[stage]->Data(), bytes);
        context->Platform()->Unmap(buffer, 0);
        *changed[stage] = false;
        ++m_uploads;
    }
    return ok;
}

}  // namespace movies
