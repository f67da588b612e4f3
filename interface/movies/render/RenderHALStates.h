// The render HAL's device states: every blend, depth-stencil and rasterizer state the interface can
// ask for by the kit's mode numbers, made once at HAL initialisation in three fixed tables, and
// the apply operations that store a prepared state into a device context. A depth-stencil mode
// that writes no colour forces the no-colour blend state (40), whatever blend mode is current.
// Render thread only; the applies change only the given context.
#pragma once

#include "render/device/f3dStateDescs.h"

#include <cstdint>

class f3dBlendState;
class f3dContext;
class f3dDepthStencilState;
class f3dDevice;
class f3dRasterizerState;

namespace movies
{
class RenderHALStates
{
public:
    static constexpr uint32_t kBlendModes = 20;
    // Modes 0-19, then their premultiplied-source variants 20-39, then one that writes no colour.
    static constexpr uint32_t kBlendStates = 41;
    static constexpr uint32_t kNoColourBlendState = 40;
    static constexpr uint32_t kDepthStencilStates = 8;
    static constexpr uint32_t kRasterizerStates = 3;
    // Not a kit mode: nothing applied yet, so the first apply always takes.
    static constexpr uint32_t kNoMode = 0xFFFFFFFFu;

    // The mask mode is the HAL's (bits 0 and 2 choose the stencil masks).
    RenderHALStates(f3dDevice* device, uint32_t maskMode) : m_device(device), m_maskMode(maskMode) {}
    ~RenderHALStates() { Release(); }
    RenderHALStates(const RenderHALStates&) = delete;
    RenderHALStates& operator=(const RenderHALStates&) = delete;

    // The three tables in order, each only when the one before was made whole.
    bool Create();
    // Each stops with false at the first state the device cannot make; later entries stay null.
    bool CreateBlendStates();
    bool CreateDepthStencilStates();
    bool CreateRasterizerStates();
    void Release();

    // The descriptions the tables are made from.
    static f3dBlendDesc BlendDesc(uint32_t index);
    static f3dDepthStencilDesc DepthStencilDesc(uint32_t mode);
    static f3dRasterizerDesc RasterizerDesc(uint32_t mode);
    // Whether the depth-stencil mode lets colour through (modes 2, 3 and 4 only touch the stencil).
    static bool WritesColour(uint32_t depthStencilMode);

    // Modes outside a table, and entries the device could not make, use the device's defaults.
    // The forced flag is kept with the mode but selects nothing.
    void ApplyBlendMode(f3dContext& context, uint32_t mode, bool premultiplied, bool forced);
    void ApplyDepthStencilMode(f3dContext& context, uint32_t mode, uint32_t stencilRef);
    void ApplyRasterMode(f3dContext& context, uint32_t mode);
    // After another user of the context set its states: the next depth-stencil apply takes
    // effect whatever it asks, and applies the current blend mode with it.
    void ForgetApplied() { m_depthStencilMode = kNoMode; }
    // The kit asks before it draws masks.
    bool HasStencil() const { return (m_maskMode & 5u) != 0; }

    f3dBlendState* BlendState(uint32_t index) const { return index < kBlendStates ? m_blend[index] : nullptr; }
    f3dDepthStencilState* DepthStencilState(uint32_t mode) const
    {
        return mode < kDepthStencilStates ? m_depthStencil[mode] : nullptr;
    }
    f3dRasterizerState* RasterizerState(uint32_t mode) const
    {
        return mode < kRasterizerStates ? m_rasterizer[mode] : nullptr;
    }
    uint32_t DepthStencilMode() const { return m_depthStencilMode; }
    uint32_t StencilRef() const { return m_stencilRef; }
    uint32_t BlendMode() const { return m_blendMode; }
    bool BlendPremultiplied() const { return m_premultiplied; }
    bool BlendForced() const { return m_forced; }

private:
    f3dDevice* m_device;
    uint32_t m_maskMode;
    uint32_t m_depthStencilMode = kNoMode;
    uint32_t m_stencilRef = 0;
    uint32_t m_blendMode = 1;
    bool m_premultiplied = false;
    bool m_forced = false;
    f3dBlendState* m_blend[kBlendStates] = {};
    f3dDepthStencilState* m_depthStencil[kDepthStencilStates] = {};
    f3dRasterizerState* m_rasterizer[kRasterizerStates] = {};
};
}  // namespace movies
