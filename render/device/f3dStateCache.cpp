// The four state caches: keys packed from the engine descriptions, one shared object per key,
// and the platform states made from the keys. A cached object leaves its map only under the
// state lock with its count still 0 (Retire), so a hit never takes an object being destroyed.
#include "render/device/f3dCachedState.h"
#include "render/device/f3dSlotTables.h"
#include "render/device/f3dDevice.h"

#include <cfloat>
#include <cstring>

// Each of the four state kinds takes the same path. A pack function turns the engine description
// into a compact key, putting fixed values in place of out-of-range ones and of some fields that
// cannot matter, so that more descriptions share a key. The device's Get function looks the key up
// under the state lock; on a miss it makes the object, puts it in the map and builds the platform
// description from the key, not from the caller's description. The lock is held over the platform
// call too, so other lookups cannot meet a half-built object. Retire takes an unused object out
// again.
const f3dSamplerDesc kf3dDefaultSamplerDesc = {6, 0, 0, 0, 1, 12, 0, 0.0f, 0xFFFFFFFFu, 0, 0, 0};
const f3dBlendDesc kf3dDefaultBlendDesc = {0, {}, 4, {}, 1, 0, 0, 1, 0, 0, {0xF, 0xF, 0xF, 0xF, 0xF, 0xF, 0xF, 0xF}};
const f3dDepthStencilDesc kf3dDefaultDepthStencilDesc = {
    0, 0, {}, 3, 0, 0xFF, 0xFF, 0, {0, 0, 0, 7}, {0, 0, 0, 7}, 0, 0, {}, 1};
const f3dRasterizerDesc kf3dDefaultRasterizerDesc = {2, 0, 0.0f, 0.0f, 1, 0, 0, 0};

namespace
{
// Engine blend factor -> {colour factor, alpha factor}.
const uint32_t kBlendFactors[12][2] = {
    {kGpuBlend_ZERO, kGpuBlend_ZERO},
    {kGpuBlend_ONE, kGpuBlend_ONE},
    {kGpuBlend_SRC_COLOR, kGpuBlend_SRC_ALPHA},
    {kGpuBlend_INV_SRC_COLOR, kGpuBlend_INV_SRC_ALPHA},
    {kGpuBlend_SRC_ALPHA, kGpuBlend_SRC_ALPHA},
    {kGpuBlend_INV_SRC_ALPHA, kGpuBlend_INV_SRC_ALPHA},
    {kGpuBlend_DEST_ALPHA, kGpuBlend_DEST_ALPHA},
    {kGpuBlend_INV_DEST_ALPHA, kGpuBlend_INV_DEST_ALPHA},
    {kGpuBlend_DEST_COLOR, kGpuBlend_DEST_ALPHA},
    {kGpuBlend_INV_DEST_COLOR, kGpuBlend_INV_DEST_ALPHA},
    {kGpuBlend_BLEND_FACTOR, kGpuBlend_BLEND_FACTOR},
    {kGpuBlend_INV_BLEND_FACTOR, kGpuBlend_INV_BLEND_FACTOR},
};
// Depth comparison mask (1 greater, 2 equal, 4 less) -> comparison.
const uint32_t kDepthComparisons[8] = {kGpuComparison_NEVER,         kGpuComparison_GREATER,   kGpuComparison_EQUAL,
                                       kGpuComparison_GREATER_EQUAL, kGpuComparison_LESS,      kGpuComparison_NOT_EQUAL,
                                       kGpuComparison_LESS_EQUAL,    kGpuComparison_ALWAYS};
// Indexed by the engine's filter number. In 0 to 7, bit 2 makes minification linear, bit 1
// magnification and bit 0 mip filtering; 8 is anisotropic, and 9 to 17 are the comparison forms of
// 0 to 8. The order matters, as f3dPackSamplerKey does arithmetic on these numbers.
const uint32_t kSamplerFilters[18] = {
    kGpuFilter_MIN_MAG_MIP_POINT,
    kGpuFilter_MIN_MAG_POINT_MIP_LINEAR,
    kGpuFilter_MIN_POINT_MAG_LINEAR_MIP_POINT,
    kGpuFilter_MIN_POINT_MAG_MIP_LINEAR,
    kGpuFilter_MIN_LINEAR_MAG_MIP_POINT,
    kGpuFilter_MIN_LINEAR_MAG_POINT_MIP_LINEAR,
    kGpuFilter_MIN_MAG_LINEAR_MIP_POINT,
    kGpuFilter_MIN_MAG_MIP_LINEAR,
    kGpuFilter_ANISOTROPIC,
    kGpuFilter_COMPARISON_MIN_MAG_MIP_POINT,
    kGpuFilter_COMPARISON_MIN_MAG_POINT_MIP_LINEAR,
    kGpuFilter_COMPARISON_MIN_POINT_MAG_LINEAR_MIP_POINT,
    kGpuFilter_COMPARISON_MIN_POINT_MAG_MIP_LINEAR,
    kGpuFilter_COMPARISON_MIN_LINEAR_MAG_MIP_POINT,
    kGpuFilter_COMPARISON_MIN_LINEAR_MAG_POINT_MIP_LINEAR,
    kGpuFilter_COMPARISON_MIN_MAG_LINEAR_MIP_POINT,
    kGpuFilter_COMPARISON_MIN_MAG_MIP_LINEAR,
    kGpuFilter_COMPARISON_ANISOTROPIC,
};

// Values outside a field's range (damaged effect files) count as the default description's.
uint32_t InRange(uint32_t value, uint32_t last, uint32_t fallback) { return value <= last ? value : fallback; }

// Takes `width` bits from bit `shift` up; Bits(key, 12, 4) reads bits 12 to 15. The width must
// stay below 32.
uint32_t Bits(uint64_t key, int shift, int width) { return uint32_t(key >> shift) & ((1u << width) - 1u); }

uint32_t RasterWord(const uint8_t key[12])
{
    uint32_t w;
    std::memcpy(&w, key + 8, 4);
    return w;
}

// Removes `object` from its map when the entry under its key still points at it.
template <typename Map, typename Key, typename T>
bool RetireFromMap(fCriticalSection& lock, Map& map, uint32_t& count, const Key& key, T* object)
{
    // A Get call may have found the object and raised its count before this lock was taken. The
    // count is therefore read under the lock, and false leaves both the object and its map entry
    // alone.
    lock.Lock();
    if (object->RefCount() != 0)
    {
        lock.Unlock();
        return false;
    }
    T** entry = map.FindValue(key);
    if (entry && *entry == object)
    {
        map.EraseKey(key);
        --count;
    }
    lock.Unlock();
    return true;
}
} // namespace

// Bit 0 is alpha to coverage, 1 to 8 the targets' enables, 9 the colour operation, 12 and 16 its
// source and destination factors, 20, 23 and 27 the same for alpha, and from 32 up four write mask
// bits per target. GetBlendState reads these positions back, so both must change together.
uint64_t f3dPackBlendKey(const f3dBlendDesc& d)
{
    uint64_t key = d.alphaToCoverage ? 1u : 0u;
    bool any = false;
    for (int i = 0; i < 8; ++i)
        if (d.blendEnable[i])
        {
            key |= 1ull << (1 + i);
            any = true;
        }
    // With blending off for all targets the operations and factors have no effect, so they keep
    // these fixed values and such descriptions share a key.
    uint32_t op = 0, src = 1, dst = 0, opA = 0, srcA = 1, dstA = 0;
    if (any)
    {
        op = InRange(d.blendOp, 4, 0);
        src = InRange(d.srcBlend, 11, 1);
        dst = InRange(d.destBlend, 11, 0);
        opA = InRange(d.blendOpAlpha, 4, 0);
        srcA = InRange(d.srcBlendAlpha, 11, 1);
        dstA = InRange(d.destBlendAlpha, 11, 0);
    }
    key |= uint64_t(op) << 9 | uint64_t(src) << 12 | uint64_t(dst) << 16 | uint64_t(opA) << 20 | uint64_t(srcA) << 23 |
           uint64_t(dstA) << 27;
    for (int i = 0; i < 8; ++i)
        key |= uint64_t(d.writeMask[i] & 0xF) << (32 + 4 * i);
    return key;
}

// Bit 0 is depth write and 1 to 3 the comparison. Each stencil face takes 12 bits, the front from
// 4 and the back from 16: three operations and a function of 3 bits each. The flags follow from
// 28, the read mask at 32 and the write mask at 40.
uint64_t f3dPackDepthStencilKey(const f3dDepthStencilDesc& d)
{
    uint64_t key = 0;
    // Depth off is stored as comparison 7 (always) without writing, the same key as a depth test
    // that always passes and writes nothing. GetDepthStencilState turns that pair back into a
    // disabled test.
    if (d.depthEnable)
        key |= uint64_t(d.depthWrite & 1u) | uint64_t(InRange(d.depthFunc, 7, 3)) << 1;
    else
        key |= uint64_t(7) << 1;
    const f3dStencilFace* faces[2] = {&d.front, &d.back};
    for (int f = 0; f < 2; ++f)
    {
        int base = 4 + 12 * f;
        if (d.stencilEnable)
            key |= uint64_t(InRange(faces[f]->failOp, 7, 0)) << base | uint64_t(InRange(faces[f]->depthFailOp, 7, 0)) << (base + 3) |
                   uint64_t(InRange(faces[f]->passOp, 7, 0)) << (base + 6) | uint64_t(InRange(faces[f]->func, 7, 7)) << (base + 9);
        else
            key |= uint64_t(7) << (base + 9);
    }
    key |= uint64_t(d.flagA & 1u) << 28 | uint64_t(d.flagB & 1u) << 29 | uint64_t(d.flagC & 1u) << 30;
    key |= uint64_t(d.stencilReadMask) << 32 | uint64_t(d.stencilWriteMask) << 40;
    return key;
}

// Bytes 0 to 3 and 4 to 7 hold the raw bits of the two float biases; the last four hold the packed
// modes that RasterWord reads.
f3dRasterizerKey f3dPackRasterizerKey(const f3dRasterizerDesc& d)
{
    f3dRasterizerKey k = {};
    std::memcpy(k.bytes, &d.depthBias, 4);
    std::memcpy(k.bytes + 4, &d.slopeScaledDepthBias, 4);
    // Fill 2, cull 1, clipping on and multisampling off give 2 + 4 + 16 = 22.
    uint32_t w = InRange(d.fillMode, 2, 2) | InRange(d.cullMode, 2, 0) << 2 | uint32_t(d.depthClip ? 1 : 0) << 4 |
                 uint32_t(d.multisample ? 1 : 0) << 6;
    std::memcpy(k.bytes + 8, &w, 4);
    return k;
}

// The first word holds the filter, three address modes, anisotropy, both LOD limits and valueD;
// the second valueE and the comparison. Bytes 8 to 15 stay zero, then come the bias and the border
// colour. The device's limit and bias are worked in, so the same description can give another key
// when they change.
f3dSamplerKey f3dPackSamplerKey(const f3dSamplerDesc& d, uint32_t maxAnisotropy, float deviceMipBias)
{
    // Any filter outside the table samples as MIN_MAG_MIP_POINT, so it shares filter 0's key.
    uint32_t filter = InRange(d.filter, 17, 0);
    uint32_t address[3] = {InRange(d.addressU, 4, 0), InRange(d.addressV, 4, 0), InRange(d.addressW, 4, 0)};
    uint32_t anisotropy = 1;
    // Only filter 8 takes the anisotropy from the description. A request of 0 counts as 1, and 64
    // under a device limit of 16 becomes 16.
    if (filter == 8)
    {
        anisotropy = d.maxAnisotropy == 0 ? 1 : d.maxAnisotropy;
        if (anisotropy > maxAnisotropy)
            anisotropy = maxAnisotropy < 1 ? 1 : maxAnisotropy;
        // The key has five bits for it, so 31 is the largest value that fits.
        if (anisotropy > 31)
            anisotropy = 31;
    }
    uint32_t maxLOD = d.maxLOD & 0xF, minLOD = d.minLOD & 0xF;
    float bias = d.mipLODBias;
    if (maxLOD == minLOD)
    {
        // One mip level: mip filtering and the bias cannot matter.
        bias = 0.0f;
        // Drops linear mip filtering and keeps the rest: filter 7, all linear, becomes 6.
        if (filter == 1 || filter == 3 || filter == 5 || filter == 7)
            filter -= 1;
    }
    // Added after the reset above, so the device's bias is in the key even with a single mip
    // level.
    bias += deviceMipBias;
    // The border colour counts only if some axis uses address mode 3; otherwise it is stored as 0,
    // so samplers that differ only there are shared.
    bool border = address[0] == 3 || address[1] == 3 || address[2] == 3;
    uint32_t w0 = filter | address[0] << 5 | address[1] << 8 | address[2] << 11 | anisotropy << 14 | maxLOD << 19 |
                  minLOD << 23 | (d.valueD & 0xF) << 27;
    uint32_t w1 = (d.valueE & 3) | InRange(d.comparison, 7, 0) << 2;
    uint32_t colour = border ? d.borderColour : 0;
    f3dSamplerKey k = {};
    std::memcpy(k.bytes, &w0, 4);
    std::memcpy(k.bytes + 4, &w1, 4);
    std::memcpy(k.bytes + 16, &bias, 4);
    std::memcpy(k.bytes + 20, &colour, 4);
    return k;
}

f3dBlendState* f3dDevice::GetBlendState(const f3dBlendDesc& desc)
{
    const uint64_t key = f3dPackBlendKey(desc);
    m_stateLock.Lock();
    if (f3dBlendState** hit = m_blendMap.FindValue(key))
    {
        (*hit)->AddRef();
        f3dBlendState* s = *hit;
        m_stateLock.Unlock();
        return s;
    }
    auto* s = new f3dBlendState(this, key);
    m_blendMap.Insert(key, s);
    ++m_blendCount;
    s->alphaToCoverage = uint8_t(key & 1);
    // Bits 32 and up hold nothing but the write masks, so this is 1 when at least one target
    // writes a channel.
    s->writesColour = (key >> 32) != 0 ? 1 : 0;
    GpuBlendDesc pd = {};
    pd.alphaToCoverageEnable = uint32_t(key & 1);
    for (int i = 0; i < 8; ++i)
    {
        GpuRenderTargetBlendDesc& t = pd.renderTarget[i];
        t.blendEnable = Bits(key, 1 + i, 1);
        t.srcBlend = kGpuBlend_ONE;
        t.destBlend = kGpuBlend_ZERO;
        t.blendOp = kGpuBlendOp_ADD;
        t.srcBlendAlpha = kGpuBlend_ONE;
        t.destBlendAlpha = kGpuBlend_ZERO;
        t.blendOpAlpha = kGpuBlendOp_ADD;
        if (t.blendEnable)
        {
            t.blendOp = Bits(key, 9, 3) + 1;
            // Column 0 of the table serves colour and column 1 alpha, where a colour factor turns
            // into its alpha counterpart: factor 2 is SRC_COLOR here but SRC_ALPHA for the alpha
            // blend.
            t.srcBlend = kBlendFactors[Bits(key, 12, 4)][0];
            t.destBlend = kBlendFactors[Bits(key, 16, 4)][0];
            t.blendOpAlpha = Bits(key, 20, 3) + 1;
            t.srcBlendAlpha = kBlendFactors[Bits(key, 23, 4)][1];
            t.destBlendAlpha = kBlendFactors[Bits(key, 27, 4)][1];
        }
        t.renderTargetWriteMask = uint8_t(Bits(key, 32 + 4 * i, 4));
        if (t.renderTargetWriteMask != Bits(key, 32, 4))
            pd.independentBlendEnable = 1;
    }
    // When the platform call fails, the object is still returned and stays in the map with a null
    // platform state, so callers must be ready for that.
    if (!CheckResult(m_platformDevice->CreateBlendState(&pd, &s->m_platform), m_platformDevice))
        s->m_platform = nullptr;
    m_stateLock.Unlock();
    return s;
}

f3dDepthStencilState* f3dDevice::GetDepthStencilState(const f3dDepthStencilDesc& desc)
{
    const uint64_t key = f3dPackDepthStencilKey(desc);
    m_stateLock.Lock();
    if (f3dDepthStencilState** hit = m_depthStencilMap.FindValue(key))
    {
        (*hit)->AddRef();
        f3dDepthStencilState* s = *hit;
        m_stateLock.Unlock();
        return s;
    }
    auto* s = new f3dDepthStencilState(this, key);
    m_depthStencilMap.Insert(key, s);
    ++m_depthStencilCount;
    GpuDepthStencilDesc pd = {};
    uint32_t write = Bits(key, 0, 1), func = Bits(key, 1, 3);
    pd.depthEnable = (func == 7 && write == 0) ? 0 : 1;
    pd.depthWriteMask = write;
    pd.depthFunc = kDepthComparisons[func];
    // Covers the 24 bits of both faces. The value compared is what the key holds with stencil off:
    // operations 0 and function 7 on the front (bits 13 to 15) and back (bits 25 to 27). Stencil
    // switched on with just these settings does nothing either, so it too counts as off.
    bool stencil = (key & 0x0FFFFFF0ull) != ((7ull << 13) | (7ull << 25)) ;
    if (stencil)
    {
        pd.stencilEnable = 1;
        pd.stencilReadMask = uint8_t(Bits(key, 32, 8));
        pd.stencilWriteMask = uint8_t(Bits(key, 40, 8));
        GpuStencilFaceDesc* faces[2] = {&pd.frontFace, &pd.backFace};
        for (int f = 0; f < 2; ++f)
        {
            int base = 4 + 12 * f;
            // The engine counts operations and functions from 0 and the platform from 1, so a
            // stored function 7 is passed on as 8.
            faces[f]->stencilFailOp = Bits(key, base, 3) + 1;
            faces[f]->stencilDepthFailOp = Bits(key, base + 3, 3) + 1;
            faces[f]->stencilPassOp = Bits(key, base + 6, 3) + 1;
            faces[f]->stencilFunc = Bits(key, base + 9, 3) + 1;
        }
    }
    if (!CheckResult(m_platformDevice->CreateDepthStencilState(&pd, &s->m_platform), m_platformDevice))
        s->m_platform = nullptr;
    m_stateLock.Unlock();
    return s;
}

f3dRasterizerState* f3dDevice::GetRasterizerState(const f3dRasterizerDesc& desc)
{
    const f3dRasterizerKey key = f3dPackRasterizerKey(desc);
    m_stateLock.Lock();
    if (f3dRasterizerState** hit = m_rasterizerMap.FindValue(key))
    {
        (*hit)->AddRef();
        f3dRasterizerState* s = *hit;
        m_stateLock.Unlock();
        return s;
    }
    auto* s = new f3dRasterizerState(this, key.bytes);
    m_rasterizerMap.Insert(key, s);
    ++m_rasterizerCount;
    float bias, slope;
    std::memcpy(&bias, key.bytes, 4);
    std::memcpy(&slope, key.bytes + 4, 4);
    uint32_t w = RasterWord(key.bytes);
    GpuRasterizerDesc pd = {};
    // The key holds only 0 to 2 for both modes, as f3dPackRasterizerKey replaces larger values, so
    // the two-bit index stays inside these tables.
    static const uint32_t kFill[3] = {kGpuFill_WIREFRAME, kGpuFill_WIREFRAME, kGpuFill_SOLID};
    static const uint32_t kCull[3] = {kGpuCull_NONE, kGpuCull_FRONT, kGpuCull_BACK};
    pd.fillMode = kFill[w & 3];
    pd.cullMode = kCull[(w >> 2) & 3];
    pd.frontCounterClockwise = 0;
    // The sign is turned round and the scaled value cut toward zero: a bias of 0.001 becomes
    // -16777.
    pd.depthBias = int32_t(-bias * 16777215.0);
    pd.depthBiasClamp = 0.0f;
    pd.slopeScaledDepthBias = -slope;
    pd.depthClipEnable = (w >> 4) & 1;
    pd.multisampleEnable = (w >> 6) & 1;
    pd.antialiasedLineEnable = 0;
    pd.scissorEnable = 0;
    bool ok = CheckResult(m_platformDevice->CreateRasterizerState(&pd, &s->m_platform[0]), m_platformDevice);
    // The same state is made twice, index 0 without and index 1 with the scissor test.
    pd.scissorEnable = 1;
    if (ok)
        ok = CheckResult(m_platformDevice->CreateRasterizerState(&pd, &s->m_platform[1]), m_platformDevice);
    // Both states or neither: if the second call fails, the first state is released too.
    if (!ok)
    {
        GpuSafeRelease(s->m_platform[0]);
        GpuSafeRelease(s->m_platform[1]);
    }
    m_stateLock.Unlock();
    return s;
}

f3dSamplerState* f3dDevice::GetSamplerState(const f3dSamplerDesc& desc)
{
    // A capability of 0 counts as a limit of 16.
    const f3dSamplerKey key = f3dPackSamplerKey(desc, m_caps.maxAnisotropy ? m_caps.maxAnisotropy : 16, m_mipLODBias);
    m_stateLock.Lock();
    if (f3dSamplerState** hit = m_samplerMap.FindValue(key))
    {
        (*hit)->AddRef();
        f3dSamplerState* s = *hit;
        m_stateLock.Unlock();
        return s;
    }
    auto* s = new f3dSamplerState(this, key.bytes);
    m_samplerMap.Insert(key, s);
    ++m_samplerCount;
    uint32_t w0, w1, colour;
    float bias;
    std::memcpy(&w0, key.bytes, 4);
    std::memcpy(&w1, key.bytes + 4, 4);
    std::memcpy(&bias, key.bytes + 16, 4);
    std::memcpy(&colour, key.bytes + 20, 4);
    GpuSamplerDesc pd = {};
    uint32_t filter = w0 & 0x1F;
    pd.filter = filter < 18 ? kSamplerFilters[filter] : kGpuFilter_MIN_MAG_MIP_POINT;
    pd.addressU = ((w0 >> 5) & 7) + 1;
    pd.addressV = ((w0 >> 8) & 7) + 1;
    pd.addressW = ((w0 >> 11) & 7) + 1;
    pd.mipLODBias = bias;
    pd.maxAnisotropy = (w0 >> 14) & 0x1F;
    pd.comparisonFunc = ((w1 >> 2) & 7) + 1;
    // The colour is packed as alpha, red, green, blue from the top byte down: 0xFF804000 gives red
    // 128 / 255, about 0.5, green about 0.25, blue 0 and alpha 1.
    pd.borderColor[0] = float((colour >> 16) & 0xFF) * (1.0f / 255.0f);
    pd.borderColor[1] = float((colour >> 8) & 0xFF) * (1.0f / 255.0f);
    pd.borderColor[2] = float(colour & 0xFF) * (1.0f / 255.0f);
    pd.borderColor[3] = float((colour >> 24) & 0xFF) * (1.0f / 255.0f);
    pd.minLOD = float((w0 >> 23) & 0xF);
    // At feature level 9_3 and below the upper LOD limit is lifted altogether, though the key
    // still keeps the one asked for.
    pd.maxLOD = m_featureLevel <= kGpuFeatureLevel_9_3 ? FLT_MAX : float((w0 >> 19) & 0xF);
    GpuSamplerState* platform = nullptr;
    if (CheckResult(m_platformDevice->CreateSamplerState(&pd, &platform), m_platformDevice) && platform)
    {
        if (GpuSamplerState* old = s->m_platform.exchange(platform, std::memory_order_acq_rel))
            old->Release();
    }
    m_stateLock.Unlock();
    return s;
}

f3dRasterizerState::f3dRasterizerState(f3dDevice* device, const uint8_t key[12]) : f3dCachedState(device)
{
    std::memcpy(m_key, key, sizeof m_key);
}

f3dSamplerState::f3dSamplerState(f3dDevice* device, const uint8_t key[24]) : f3dCachedState(device)
{
    std::memcpy(m_key, key, sizeof m_key);
}

f3dBlendState::~f3dBlendState() { GpuSafeRelease(m_platform); }
f3dDepthStencilState::~f3dDepthStencilState() { GpuSafeRelease(m_platform); }
f3dRasterizerState::~f3dRasterizerState()
{
    GpuSafeRelease(m_platform[0]);
    GpuSafeRelease(m_platform[1]);
}
f3dSamplerState::~f3dSamplerState()
{
    if (GpuSamplerState* p = m_platform.exchange(nullptr, std::memory_order_acq_rel))
        p->Release();
}

bool f3dBlendState::Retire()
{
    return RetireFromMap(m_device->m_stateLock, m_device->m_blendMap, m_device->m_blendCount, m_key, this);
}
bool f3dDepthStencilState::Retire()
{
    return RetireFromMap(m_device->m_stateLock, m_device->m_depthStencilMap, m_device->m_depthStencilCount, m_key, this);
}
bool f3dRasterizerState::Retire()
{
    // The member is a plain byte array, so the key type the map expects is rebuilt from it first.
    f3dRasterizerKey key;
    std::memcpy(key.bytes, m_key, sizeof m_key);
    return RetireFromMap(m_device->m_stateLock, m_device->m_rasterizerMap, m_device->m_rasterizerCount, key, this);
}
bool f3dSamplerState::Retire()
{
    f3dSamplerKey key;
    std::memcpy(key.bytes, m_key, sizeof m_key);
    return RetireFromMap(m_device->m_stateLock, m_device->m_samplerMap, m_device->m_samplerCount, key, this);
}

// Unlike the other three states, a sampler is first offered to the device for deferred destruction
// and is deleted at once only if that is refused.
void f3dSamplerState::Destroy()
{
    if (!f3dDevice::DeferUntilDrain(this, f3dSlotKind::Sampler))
        delete this;
}
