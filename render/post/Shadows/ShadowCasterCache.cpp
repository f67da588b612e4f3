// The kept static-caster depth's validity, by the bits of what the draws read.
#include "render/post/Shadows/ShadowCasterCache.h"

#include <algorithm>
#include <cstring>

// Use compares raw bytes, so padding could make equal keys differ. The sum counts every field: two
// of 8 bytes, the view constants, and the four-byte ones. A new field needs its term here.
static_assert(sizeof(ShadowCasterKey) == 8 + sizeof(fViewConstantInputs) + 4 * (4 + fRenderViewContext::kMaxPlanes * 4 + 8 + 1 + 3 + 2 + 2) + 8,
              "a key's bytes hold no padding");

ShadowCasterKey ShadowCasterKey::Make(uint64_t revision, const fViewConstantInputs& constants, const fVector4& position, const frCullVolume& volume,
                                      const uint32_t tile[3], const uint32_t atlas[2], int32_t depthBias, float slopeBias, uint64_t items)
{
    ShadowCasterKey key;
    std::memset(&key, 0, sizeof key);
    key.revision = revision;
    // The copy must come before the two memsets below, which blank parts of it.
    key.constants = constants;
    // The previous frame's view feeds the main passes' motion vectors; no depth write reads it,
    // and it trails every change of the view by a frame.
    std::memset(&key.constants.previousView, 0, sizeof key.constants.previousView);
    std::memset(key.constants.previousPosition, 0, sizeof key.constants.previousPosition);
    std::memcpy(key.position, position.f, sizeof key.position);
    // The clamp keeps the loop inside the planes array; slots past the count stay zero.
    key.planeCount = std::min<uint32_t>(volume.planeCount, fRenderViewContext::kMaxPlanes);
    for (uint32_t i = 0; i < key.planeCount; ++i)
        std::memcpy(key.planes[i], volume.planes[i].f, sizeof key.planes[i]);
    std::memcpy(key.box[0], volume.boxMinimum.f, sizeof key.box[0]);
    std::memcpy(key.box[1], volume.boxMaximum.f, sizeof key.box[1]);
    // The size is taken from the key's member, because the array parameter is really a pointer.
    std::memcpy(key.tile, tile, sizeof key.tile);
    std::memcpy(key.atlas, atlas, sizeof key.atlas);
    key.depthBias = depthBias;
    key.slopeBias = slopeBias;
    key.items = items;
    return key;
}

bool ShadowCasterCache::Use(uint32_t cascade, const ShadowCasterKey& key)
{
    // An unknown cascade is told to draw and is counted neither as a hit nor as a refill.
    if (cascade >= kCascades)
        return false;
    if (m_valid[cascade] && std::memcmp(&m_keys[cascade], &key, sizeof key) == 0)
    {
        m_hits.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    // The key is stored before the tile is drawn, so the caller must fill the tile or call
    // Invalidate; otherwise the next equal key would report a hit.
    std::memcpy(&m_keys[cascade], &key, sizeof key);
    m_valid[cascade] = true;
    m_refills.fetch_add(1, std::memory_order_relaxed);
    return false;
}

void ShadowCasterCache::Invalidate()
{
    // The old keys can stay, since Use tests the flag before comparing.
    for (bool& valid : m_valid)
        valid = false;
}
