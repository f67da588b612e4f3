// What effects set on a device context beyond the plain setters: sampler pairs, the blend factor,
// and stage constants that reach the platform only when they changed.
#include "render/device/f3dContext.h"

#include "render/device/f3dDevice.h"
#include "render/device/f3dxEffectFormat.h"
#include "render/device/f3dxSamplerPair.h"

#include "kestro/src/core/memory/fMemory.h"

#include <cstring>

// Pushes effect state into the context with as little platform traffic as it can. Sampler pairs
// and the blend factor change fields and dirty bits that a later flush sends, while stage
// constants go to the platform at once. WriteStageConstants and UnbindStageConstants share
// per-stage flags telling whether slot 0 is bound, so a write after an unbind binds again even
// when its bytes are unchanged.
void f3dContext::BindTextureSamplerPair(const f3dxSamplerPair* pair, uint32_t stage, uint32_t samplerSlot,
                                        uint32_t textureSlot)
{
    if (!pair)
        return;
    SetSampler(stage, samplerSlot, pair->sampler);
    if (stage < kStages && textureSlot < kSlots && m_slots.combined[stage][textureSlot] && !pair->texture)
    {
        // A null texture still clears the slot's buffer view.
        m_slots.combined[stage][textureSlot] = nullptr;
        // The stage mask has 32 bits, so slots 32 to 63 have no bit of their own and shifting by
        // them would be undefined; the state bit below is set for either range.
        if (textureSlot < 32)
            m_stageDirty[stage] |= 1u << textureSlot;
        m_stateDirty |= kStateShaderResources;
    }
    SetTexture(stage, textureSlot, pair->texture);
}

void f3dContext::SetBlendFactor(const float rgba[4])
{
    // Compares bytes, not values, so a change from 0.0 to -0.0 counts as a change.
    if (std::memcmp(blendFactor, rgba, sizeof blendFactor) == 0)
        return;
    std::memcpy(blendFactor, rgba, sizeof blendFactor);
    m_stateDirty |= kStateBlend;
}

bool f3dContext::WriteStageConstants(uint32_t stage, const void* data, uint32_t offset, uint32_t bytes)
{
    constexpr uint32_t kBytes = f3dxFormat::kConstantBufferBytes;
    // Subtracting from the size avoids the wraparound of offset + bytes: with 4096 bytes and
    // offset 4000, up to 96 bytes pass and a huge count fails.
    if (stage >= kStages || offset > kBytes || bytes > kBytes - offset || !m_context)
        return false;
    if (!m_constantShadow[stage])
    {
        m_constantShadow[stage] = static_cast<uint8_t*>(MemAllocAligned(16, kBytes));
        if (!m_constantShadow[stage])
            return false;
        std::memset(m_constantShadow[stage], 0, kBytes);
        m_shadowValid[stage] = false;
    }
    if (!m_constantBuffers[stage][0])
    {
        // Makes the buffer and binds it (the shadow is unknown after that).
        SetConstantBuffers(stage, 0, 1);
        m_constantsBound[stage] = true;
        if (!m_constantBuffers[stage][0])
            return false;
    }
    uint8_t* shadow = m_constantShadow[stage];
    if (!m_shadowValid[stage] || std::memcmp(shadow + offset, data, bytes) != 0)
    {
        GpuMappedSubresource mapped = {};
        GpuResult r = m_context->Map(m_constantBuffers[stage][0], 0, kGpuMap_WRITE_DISCARD, 0, &mapped);
        if (!f3dDevice::CheckResult(r, m_d3dDevice) || !mapped.data)
            return false;
        // The shadow changes only once the map has succeeded. Discard leaves the mapped memory
        // undefined, so the whole shadow is copied, not just the written range.
        std::memcpy(shadow + offset, data, bytes);
        std::memcpy(mapped.data, shadow, kBytes);
        m_context->Unmap(m_constantBuffers[stage][0], 0);
        m_shadowValid[stage] = true;
    }
    if (!m_constantsBound[stage])
    {
        if (stage == 0)
            m_context->VSSetConstantBuffers(0, 1, &m_constantBuffers[stage][0]);
        else
            m_context->PSSetConstantBuffers(0, 1, &m_constantBuffers[stage][0]);
        m_constantsBound[stage] = true;
        m_constantsUnbound[stage] = false;
    }
    return true;
}

void f3dContext::UnbindStageConstants(uint32_t stage)
{
    // Repeated unbinds stop here, so a run of draws without constants sends the null binding once.
    if (stage >= kStages || !m_context || m_constantsUnbound[stage])
        return;
    GpuBuffer* none = nullptr;
    if (stage == 0)
        m_context->VSSetConstantBuffers(0, 1, &none);
    else
        m_context->PSSetConstantBuffers(0, 1, &none);
    m_constantsBound[stage] = false;
    m_constantsUnbound[stage] = true;
}
