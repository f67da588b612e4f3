// The static casters' depth of each shadow cascade, kept between frames: a cascade whose draws
// would read exactly what they read when its tile was filled (view constants, culling volume,
// tile, biases, and the static casters' revision) takes the kept depth; any difference, bit for
// bit, refills the tile. Comparing bits keeps the rule simple and safe: an equal key draws equal
// depth, and a key that differs only in the sign of a zero refills once more than needed.
#pragma once

#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderView.h"

#include <atomic>
#include <cstdint>

// Everything the static casters' draws of one cascade read; all four-byte fields after the
// revision, so the bytes have no padding.
struct ShadowCasterKey
{
    uint64_t revision;
    fViewConstantInputs constants;
    float position[4];  // the camera set's position, which some renderers hand their draws
    float planes[fRenderViewContext::kMaxPlanes][4];
    float box[2][4];
    uint32_t planeCount;
    uint32_t tile[3];  // x, y, size in texels
    uint32_t atlas[2];
    int32_t depthBias;
    float slopeBias;
    // The static casters' items in the view: a frame whose view missed the gathering (its first,
    // say) holds none, and its fill must not be kept.
    uint64_t items;

    // Zeroes every byte first, so unused planes compare equal.
    static ShadowCasterKey Make(uint64_t revision, const fViewConstantInputs& constants, const fVector4& position, const frCullVolume& volume,
                                const uint32_t tile[3], const uint32_t atlas[2], int32_t depthBias, float slopeBias, uint64_t items);
};

class ShadowCasterCache
{
public:
    static constexpr uint32_t kCascades = 4;

    // True when cascade i's kept depth serves the key (draw the moving casters over a copy of
    // it); false when the caller must fill the tile again, after which the key is the kept one.
    bool Use(uint32_t cascade, const ShadowCasterKey& key);
    // The kept depth is gone (its image was remade or never filled): every cascade refills.
    void Invalidate();

    // Written by the render work, read between frames (the park log).
    uint64_t Hits() const { return m_hits.load(std::memory_order_relaxed); }
    uint64_t Refills() const { return m_refills.load(std::memory_order_relaxed); }

private:
    ShadowCasterKey m_keys[kCascades] = {};
    bool m_valid[kCascades] = {};
    std::atomic<uint64_t> m_hits{0};
    std::atomic<uint64_t> m_refills{0};
};
