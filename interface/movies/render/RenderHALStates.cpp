// The HAL's state tables, made from the kit's blend-mode and depth-stencil-mode tables in the
// device layer's numbering, and their apply operations.
#include "interface/movies/render/RenderHALStates.h"

#include "render/device/f3dCachedState.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"

namespace movies
{
namespace
{
// The device layer's blend factors, operations, comparisons and stencil operations.
enum : uint32_t
{
    kHalZero = 0,
    kHalOne = 1,
    kHalSrcAlpha = 4,
    kHalInvSrcAlpha = 5,
    kHalDestColour = 8,
    kHalInvDestColour = 9,
};
enum : uint32_t
{
    kHalOpAdd = 0,
    kHalOpRevSubtract = 2,
};
// Depth functions are comparison masks (1 greater, 2 equal, 4 less); stencil functions count
// never, less, equal, less or equal, greater, not equal, greater or equal, always.
constexpr uint32_t kHalDepthNever = 0, kHalDepthEqual = 2, kHalDepthAlways = 7;
// The two comparison scales are not interchangeable: equal is 2 and always is 7 in both, but less
// or equal is 3 here and would be 2 + 4 = 6 as a depth mask.
constexpr uint32_t kHalStencilNever = 0, kHalStencilEqual = 2, kHalStencilLessEqual = 3, kHalStencilAlways = 7;
constexpr uint32_t kHalStencilKeep = 0, kHalStencilReplace = 2, kHalStencilIncrWrap = 6;

// One mode's blend equation. Colour and alpha have separate factors, so a mode can change one and
// keep the other: row 11 keeps the destination colour (zero, one) and multiplies its alpha by the
// source alpha.
struct HalBlendRow
{
    uint32_t op, src, dst, srcAlpha, dstAlpha;  // the alpha operation is always add
};
// A row's position is its mode number, so rows cannot be reordered. Factors of one and zero
// replace the destination outright; row 8 yields source * alpha + destination.
const HalBlendRow kHalBlendModes[RenderHALStates::kBlendModes] = {
    {kHalOpAdd, kHalSrcAlpha, kHalInvSrcAlpha, kHalOne, kHalInvSrcAlpha},            // 0 none
    {kHalOpAdd, kHalSrcAlpha, kHalInvSrcAlpha, kHalOne, kHalInvSrcAlpha},            // 1 normal
    {kHalOpAdd, kHalSrcAlpha, kHalInvSrcAlpha, kHalSrcAlpha, kHalInvSrcAlpha},       // 2 layer
    {kHalOpAdd, kHalDestColour, kHalInvSrcAlpha, kHalOne, kHalInvSrcAlpha},          // 3 multiply
    {kHalOpAdd, kHalInvDestColour, kHalOne, kHalOne, kHalInvSrcAlpha},               // 4 screen
    {kHalOpAdd, kHalOne, kHalZero, kHalOne, kHalZero},                               // 5 lighten
    {kHalOpAdd, kHalOne, kHalZero, kHalOne, kHalZero},                               // 6 darken
    {kHalOpAdd, kHalOne, kHalZero, kHalOne, kHalZero},                               // 7 difference
    {kHalOpAdd, kHalSrcAlpha, kHalOne, kHalOne, kHalOne},                            // 8 add
    {kHalOpRevSubtract, kHalSrcAlpha, kHalOne, kHalOne, kHalInvSrcAlpha},            // 9 subtract
    {kHalOpAdd, kHalInvDestColour, kHalInvSrcAlpha, kHalSrcAlpha, kHalInvSrcAlpha},  // 10 invert
    {kHalOpAdd, kHalZero, kHalOne, kHalZero, kHalSrcAlpha},                          // 11 alpha
    {kHalOpAdd, kHalZero, kHalOne, kHalZero, kHalInvSrcAlpha},                       // 12 erase
    {kHalOpAdd, kHalOne, kHalZero, kHalOne, kHalZero},                               // 13 overlay
    {kHalOpAdd, kHalOne, kHalZero, kHalOne, kHalZero},                               // 14 hardlight
    {kHalOpAdd, kHalOne, kHalZero, kHalZero, kHalOne},                               // 15
    {kHalOpAdd, kHalOne, kHalZero, kHalOne, kHalZero},                               // 16
    {kHalOpAdd, kHalOne, kHalOne, kHalOne, kHalOne},                                 // 17
    {kHalOpAdd, kHalSrcAlpha, kHalInvSrcAlpha, kHalOne, kHalInvSrcAlpha},            // 18
    {kHalOpAdd, kHalZero, kHalOne, kHalZero, kHalOne},                               // 19
};

struct HalDepthStencilRow
{
    bool depthTest, depthWrite, stencil, colourWrite;
    uint32_t depthFunc, stencilFunc, pass, fail, depthFail;
};
// Indexed by mode number. With the reference at 2, mode 4 raises a stored 2 to 3, mode 5 draws
// where the stored value is 2 or more, and mode 3 writes 2 over a stored 3 but leaves a 1.
const HalDepthStencilRow kHalDepthStencilModes[RenderHALStates::kDepthStencilStates] = {
    {true, true, true, true, kHalDepthNever, kHalStencilNever, kHalStencilKeep, kHalStencilKeep, kHalStencilKeep},
    // 1: testing off
    {false, false, false, true, kHalDepthNever, kHalStencilNever, kHalStencilKeep, kHalStencilKeep, kHalStencilKeep},
    // 2: stencil clear
    {false, false, true, false, kHalDepthNever, kHalStencilAlways, kHalStencilReplace, kHalStencilKeep,
     kHalStencilKeep},
    // 3: stencil clear of the levels above the reference
    {false, false, true, false, kHalDepthNever, kHalStencilLessEqual, kHalStencilReplace, kHalStencilKeep,
     kHalStencilKeep},
    // 4: stencil increment where equal
    {false, false, true, false, kHalDepthNever, kHalStencilEqual, kHalStencilIncrWrap, kHalStencilKeep,
     kHalStencilKeep},
    // 5: stencil test less or equal
    {false, false, true, true, kHalDepthNever, kHalStencilLessEqual, kHalStencilKeep, kHalStencilKeep,
     kHalStencilKeep},
    // 6: depth write
    {true, true, false, true, kHalDepthAlways, kHalStencilNever, kHalStencilKeep, kHalStencilKeep, kHalStencilKeep},
    // 7: depth test equal
    {true, false, false, true, kHalDepthEqual, kHalStencilNever, kHalStencilKeep, kHalStencilKeep, kHalStencilKeep},
};

// Drops the one reference each filled entry holds. Nulling the entry makes a second call harmless,
// which the destructor relies on after an explicit Release.
template <typename T>
void ReleaseHalEntries(T** entries, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i])
        {
            entries[i]->Release();
            entries[i] = nullptr;
        }
}
}  // namespace

f3dBlendDesc RenderHALStates::BlendDesc(uint32_t index)
{
    f3dBlendDesc d = kf3dDefaultBlendDesc;
    const bool writes = index < kNoColourBlendState;
    for (int t = 0; t < 8; ++t)
    {
        // All eight targets get the same settings. The no-colour state turns blending off and
        // clears every write mask, so its factors no longer matter.
        d.blendEnable[t] = writes ? 1 : 0;
        d.writeMask[t] = writes ? 0x0F : 0;
    }
    // Index 28 wraps to row 8, whose source factor becomes one below; index 23 wraps to row 3,
    // whose destination-colour factor stays. An index of 40 or more takes row 0.
    const HalBlendRow& row = kHalBlendModes[!writes ? 0 : index % kBlendModes];
    d.blendOp = row.op;
    d.srcBlend = row.src;
    d.destBlend = row.dst;
    d.blendOpAlpha = kHalOpAdd;
    d.srcBlendAlpha = row.srcAlpha;
    d.destBlendAlpha = row.dstAlpha;
    // A premultiplied source already carries its alpha in its colour.
    if (writes && index >= kBlendModes && d.srcBlend == kHalSrcAlpha)
        d.srcBlend = kHalOne;
    return d;
}

f3dDepthStencilDesc RenderHALStates::DepthStencilDesc(uint32_t mode)
{
    const HalDepthStencilRow& row = kHalDepthStencilModes[mode < kDepthStencilStates ? mode : 1];
    f3dDepthStencilDesc d = kf3dDefaultDepthStencilDesc;
    d.depthEnable = row.depthTest || row.depthWrite ? 1 : 0;
    d.depthWrite = row.depthWrite ? 1 : 0;
    d.depthFunc = row.depthFunc;
    d.stencilEnable = row.stencil ? 1 : 0;
    d.stencilReadMask = 0xFF;
    d.stencilWriteMask = 0xFF;
    // The face takes its operations as fail, depth fail, pass, then the comparison, an order
    // unlike the row's. Both faces match because culling is off and either winding can be drawn.
    d.front = {row.fail, row.depthFail, row.pass, row.stencilFunc};
    d.back = d.front;
    return d;
}

f3dRasterizerDesc RenderHALStates::RasterizerDesc(uint32_t mode)
{
    // Modes 0, 1 and 2 fill solid, wireframe and wireframe (fill 2, 1, 0); none culls.
    f3dRasterizerDesc d = kf3dDefaultRasterizerDesc;
    // The range check also stops the unsigned subtraction from wrapping: mode 3 would give
    // 0xFFFFFFFF instead of solid.
    d.fillMode = mode < kRasterizerStates ? 2 - mode : 2;
    d.cullMode = 0;
    d.depthClip = 1;
    d.multisample = 0;
    return d;
}

bool RenderHALStates::WritesColour(uint32_t depthStencilMode)
{
    // The range test comes first so that kNoMode never indexes the table. It counts as writing
    // colour, so a blend mode applied before any depth-stencil mode gets its ordinary state.
    return depthStencilMode >= kDepthStencilStates || kHalDepthStencilModes[depthStencilMode].colourWrite;
}

// A failure leaves the states already made in place until Release or the next creation, and the
// empty entries read as null.
bool RenderHALStates::Create()
{
    return CreateBlendStates() && CreateDepthStencilStates() && CreateRasterizerStates();
}

bool RenderHALStates::CreateBlendStates()
{
    // Emptying the table first keeps a repeated call from leaking references and guarantees null
    // from the failing entry onwards.
    ReleaseHalEntries(m_blend, kBlendStates);
    for (uint32_t i = 0; i < kBlendStates; ++i)
        if (!m_device || !(m_blend[i] = m_device->GetBlendState(BlendDesc(i))))
            return false;
    return true;
}

bool RenderHALStates::CreateDepthStencilStates()
{
    ReleaseHalEntries(m_depthStencil, kDepthStencilStates);
    for (uint32_t i = 0; i < kDepthStencilStates; ++i)
        if (!m_device || !(m_depthStencil[i] = m_device->GetDepthStencilState(DepthStencilDesc(i))))
            return false;
    return true;
}

bool RenderHALStates::CreateRasterizerStates()
{
    ReleaseHalEntries(m_rasterizer, kRasterizerStates);
    for (uint32_t i = 0; i < kRasterizerStates; ++i)
        if (!m_device || !(m_rasterizer[i] = m_device->GetRasterizerState(RasterizerDesc(i))))
            return false;
    return true;
}

void RenderHALStates::Release()
{
    ReleaseHalEntries(m_blend, kBlendStates);
    ReleaseHalEntries(m_depthStencil, kDepthStencilStates);
    ReleaseHalEntries(m_rasterizer, kRasterizerStates);
}

void RenderHALStates::ApplyBlendMode(f3dContext& context, uint32_t mode, bool premultiplied, bool forced)
{
    // The request is stored even when the no-colour state overrides it, so that leaving a
    // stencil-only mode can bring it back.
    m_blendMode = mode;
    m_premultiplied = premultiplied;
    m_forced = forced;
    uint32_t index = kNoColourBlendState;
    // Out-of-range modes go to index 41, which reads as null. Plain addition would misplace them:
    // premultiplied mode 20 would land on 40, the no-colour state.
    if (WritesColour(m_depthStencilMode))
        index = mode < kBlendModes ? mode + (premultiplied ? kBlendModes : 0) : kBlendStates;
    // A null state is the device's default; the context marks the blend state changed only when it differs.
    context.SetBlendState(BlendState(index));
}

void RenderHALStates::ApplyDepthStencilMode(f3dContext& context, uint32_t mode, uint32_t stencilRef)
{
    // Skipping depends on these two members matching the context, so outside changes must be
    // announced through ForgetApplied.
    if (mode == m_depthStencilMode && stencilRef == m_stencilRef)
        return;
    context.SetDepthStencilState(DepthStencilState(mode));
    if (context.stencilRef != uint8_t(stencilRef))
        context.SetStencilRef(uint8_t(stencilRef));
    m_stencilRef = stencilRef;
    // Must be worked out before the mode is overwritten. Going from mode 1 to mode 2 turns colour
    // off and rebinds the blend state; from 2 to 3 neither writes colour and it stays.
    const bool reapply = m_depthStencilMode == kNoMode || WritesColour(mode) != WritesColour(m_depthStencilMode);
    m_depthStencilMode = mode;
    // ApplyBlendMode reads the new m_depthStencilMode, so this has to follow the assignment.
    if (reapply)
        ApplyBlendMode(context, m_blendMode, m_premultiplied, m_forced);
}

void RenderHALStates::ApplyRasterMode(f3dContext& context, uint32_t mode)
{
    // Nothing is remembered here, so each call reaches the context and ForgetApplied has no part
    // in it.
    context.SetRasterizerState(RasterizerState(mode));
}
}  // namespace movies
