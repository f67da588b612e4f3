// Selection highlight, the chain's last node: outlines and fills of the objects the view drew
// into "Highlight_Mask" (component c for channel c), in one pass over the screen rectangle that
// bounds them. Nothing on screen to highlight costs no dispatch, copy or swap.
#pragma once

#include "render/views/system/PostProcessChain.h"

class f3dBuffer;

class fRenderHighlightNode final : public PostEffectNode
{
public:
    static constexpr uint32_t kConstantBytes = 192;
    static constexpr uint32_t kChannels = 4;

    fRenderHighlightNode(fRenderPipeline* pipeline, fRenderTargetPool* pool);
    ~fRenderHighlightNode() override;

    void RegisterParameters() override;
    void DumpParameters() override { DescribeTweaks("Highlight"); }
    const char* TweakLabel(uint32_t slot) const override
    {
        static const char* const kTypes[kChannels] = {"Type0", "Type1", "Type2", "Type3"};
        return slot < kChannels ? kTypes[slot] : nullptr;
    }
    void Execute(fRenderContext* context) override;
    void Finish(fRenderContext* context) override;

    // Written by the view each frame before the chain runs: the normalised-device rectangle that
    // bounds the highlighted objects and whether it touches the screen.
    void MergeBounds(float minX, float minY, float maxX, float maxY);
    void SetVisible(bool visible) { m_visible = visible ? 1 : 0; }
    // The view's whole rectangle of the frame so far: merged, and the flag set from it.
    void SetHighlightBounds(const float minimum[2], const float maximum[2], bool visible) override
    {
        MergeBounds(minimum[0], minimum[1], maximum[0], maximum[1]);
        SetVisible(visible);
    }
    bool Visible() const { return m_visible != 0; }
    const float* BoundsMin() const { return m_min; }
    const float* BoundsMax() const { return m_max; }

    struct Region
    {
        uint32_t x0, y0, groupsX, groupsY;
    };
    // The dispatch region of the bounds over a w x h image.
    static Region DispatchRegion(const float minimum[2], const float maximum[2], uint32_t w, uint32_t h);
    void BuildConstants(uint8_t bytes[kConstantBytes], const Region& region, uint32_t maskW, uint32_t maskH) const;

    std::atomic<uint64_t> dispatches{0};
    // Walks that drew nothing (nothing highlighted on screen), in all and since the first pass: a
    // selection kept on screen is drawn in every frame after it first shows.
    std::atomic<uint64_t> framesIdle{0};
    std::atomic<uint64_t> framesIdleSinceShown{0};

private:
    GpuShader* m_shader = nullptr;
    f3dBuffer* m_constants = nullptr;
    uint32_t m_borderSize = 0;
    uint8_t m_visible = 0;
    float m_min[4];
    float m_max[4] = {};
};
