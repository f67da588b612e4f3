// The HAL base's profile views. Off (the start), every fill is drawn as the movie gives it. The
// overdraw view draws every fill as one faint translucent red, so where the kit draws more than
// once the picture grows redder, and shows the masks as they are submitted; the batch view draws
// each batch (or complex-mesh fill) of a primitive in a colour of its own, so the batching shows.
// The HAL asks it per draw: as its fill remapper (fill types, solid colours and colour transforms
// pass through it before the shader selector and the per-primitive rows use them), whether masks
// must be shown, and tells it the display, the batch and the mask submission. Render thread only
// (the HAL's).
#pragma once

#include <cstdint>

namespace uikit
{
// A primitive's colour transform: each channel times its multiply, plus its add (0-1 units).
struct ColourTransform
{
    float multiply[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float add[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// What a draw's fill passes through before it is used: its fill type, the solid colour
// (0xAARRGGBB) of the solid type, and the primitive's colour transform.
class FillRemapper
{
public:
    virtual ~FillRemapper() = default;
    virtual uint32_t RemapFillType(uint32_t fillType) const = 0;
    virtual uint32_t RemapColour(uint32_t colour) const = 0;
    virtual void RemapColourTransform(ColourTransform& transform) const = 0;
};

class HALProfiler final : public FillRemapper
{
public:
    enum Mode : uint32_t
    {
        kOff,
        kOverdraw,
        kBatches,
    };
    // The fill type the views draw every fill as: one solid colour.
    static constexpr uint32_t kSolidFill = 2;
    // The overdraw view's colour: a quarter-opaque red.
    static constexpr uint32_t kOverdrawColour = 0x40FF0000u;
    static constexpr uint32_t kBatchColours = 8;
    static const uint32_t kBatchPalette[kBatchColours];

    Mode GetMode() const { return m_mode; }
    void SetMode(Mode mode) { m_mode = mode; }

    // A display began: the batch count starts again and no mask is submitted.
    void BeginDisplay()
    {
        m_batch = 0;
        m_inMask = false;
        ++m_displays;
    }
    // The batch (or complex-mesh fill) about to be drawn, by its index in its primitive.
    void SetBatch(uint32_t index) { m_batch = index; }
    uint32_t Batch() const { return m_batch; }
    // A mask's submission: its area drawn into the stencil until it ends.
    void EnterMaskMode() { m_inMask = true; }
    void LeaveMaskMode() { m_inMask = false; }
    bool InMaskMode() const { return m_inMask; }
    // The overdraw view shows a submitted mask's area as well as drawing it into the stencil.
    bool ShowMasks() const { return m_mode == kOverdraw; }
    uint32_t Displays() const { return m_displays; }

    // Off: as given. A view: the solid type for every fill, the view's colour, and the identity
    // colour transform (the movie's tints would hide the view's colours).
    uint32_t RemapFillType(uint32_t fillType) const override { return m_mode == kOff ? fillType : kSolidFill; }
    uint32_t RemapColour(uint32_t colour) const override;
    void RemapColourTransform(ColourTransform& transform) const override;

private:
    Mode m_mode = kOff;
    uint32_t m_batch = 0;
    uint32_t m_displays = 0;
    bool m_inMask = false;
};
}  // namespace uikit
