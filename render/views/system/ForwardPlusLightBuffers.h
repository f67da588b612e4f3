// The scene's forward-plus light buffers: the local lights' culling and shading records uploaded
// for the culling passes, and the broad (64 x 64) and narrow (16 x 16) tile lists those passes
// write. Tile and index buffers only grow; the light buffers are remade at exactly
// max(16, light count) records whenever that count changes. Device thread only; SetLights and
// Update never overlap (the scene applies its light changes before the views' frame walk).
#pragma once

#include <cstdint>

class f3dBuffer;
class f3dDevice;
class f3dUnorderedAccessView;
class fBufferParameterBinder;

// A local light as the culling passes read it: bytes 0-31 its culling data, 32-55 its shading data.
struct ForwardPlusLightRecord
{
    static constexpr uint32_t kPoint = 1, kSpot = 2, kTube = 3, kDisabled = 128;

    float position[3];   // world space
    uint32_t type;       // bits 0-6 the kind, bit 7 disabled (never listed)
    float direction[3];  // a spot cone's axis
    float radius;        // the light's range, m
    float colour[3];
    float invRadiusSquared;
    float angleMul;      // spot: 1 / (1 - cos(half angle)); others 0
    float angleAdd;      // spot: -cos(half angle) / (1 - cos(half angle)); others 1

    static ForwardPlusLightRecord Point(const float position[3], float radius, const float colour[3]);
    // `angle` is the cone's full angle in radians.
    static ForwardPlusLightRecord Spot(const float position[3], const float direction[3], float radius, float angle,
                                       const float colour[3]);
};
static_assert(sizeof(ForwardPlusLightRecord) == 56);

class ForwardPlusLightBuffers
{
public:
    static constexpr uint32_t kBroadTile = 64, kNarrowTile = 16;
    static constexpr uint32_t kBroadListLength = 1024, kNarrowListLength = 256;
    static constexpr uint32_t kMinimumLights = 16;

    // Allocates every buffer for a 128 x 128 view.
    explicit ForwardPlusLightBuffers(f3dDevice* device);
    virtual ~ForwardPlusLightBuffers();
    ForwardPlusLightBuffers(const ForwardPlusLightBuffers&) = delete;
    ForwardPlusLightBuffers& operator=(const ForwardPlusLightBuffers&) = delete;

    // Borrows the owner's array of record pointers until the next call.
    virtual void SetLights(const ForwardPlusLightRecord* const* records, uint32_t count);
    // Grows the tile buffers for a view of `width` x `height`, remakes the light buffers when the
    // light count changed and uploads every record.
    void Update(uint32_t width, uint32_t height);

    uint32_t UploadedCount() const { return m_uploaded; }
    // Of those, the lights switched on.
    uint32_t UploadedLitCount() const { return m_uploadedLit; }
    uint32_t LightCapacity() const { return m_lightCapacity; }
    uint32_t BroadTileCapacity() const { return m_broadTiles; }
    uint32_t NarrowTileCapacity() const { return m_narrowTiles; }
    uint64_t LightBufferCreations() const { return m_lightCreations; }
    // Counts the remakes of the tile and index buffers (whose contents a remake loses).
    uint64_t TileBufferCreations() const { return m_tileCreations; }

    // Culling records (8 words each) and shading records (6 words each), read as shader resources.
    f3dBuffer* CullBuffer() const { return m_cull; }
    f3dBuffer* ExtraBuffer() const { return m_extra; }
    // Tile records are (first index, count) word pairs; broad indices pack two 16-bit light
    // indices a word, narrow ones one 32-bit index.
    f3dBuffer* BroadTileBuffer() const { return m_broadTile; }
    f3dBuffer* BroadIndexBuffer() const { return m_broadIndex; }
    f3dBuffer* NarrowTileBuffer() const { return m_narrowTile; }
    f3dBuffer* NarrowIndexBuffer() const { return m_narrowIndex; }
    f3dUnorderedAccessView* BroadTileView() const { return m_broadTileView; }
    f3dUnorderedAccessView* BroadIndexView() const { return m_broadIndexView; }
    f3dUnorderedAccessView* NarrowTileView() const { return m_narrowTileView; }
    f3dUnorderedAccessView* NarrowIndexView() const { return m_narrowIndexView; }

    // The shader globals the lit passes read the lists through, in this order: the culling and
    // shading records, then the narrow tiles and their light indices. Each follows its buffer's
    // remakes; the object owns them.
    static constexpr uint32_t kBinders = 4;
    static constexpr const char* kBinderNames[kBinders] = {"g_forwardPlusLightCullingData", "g_forwardPlusLightExtraData",
                                                           "g_forwardPlusTileData", "g_forwardPlusLightIndexData"};
    fBufferParameterBinder* Binder(uint32_t i) const { return i < kBinders ? m_binders[i] : nullptr; }

private:
    void GrowBroad(uint32_t tiles);
    void GrowNarrow(uint32_t tiles);
    void MakeLightBuffers(uint32_t capacity);

    f3dDevice* m_device;
    fBufferParameterBinder* m_binders[kBinders] = {};
    const ForwardPlusLightRecord* const* m_records = nullptr;
    uint32_t m_count = 0;
    uint32_t m_uploaded = 0;
    uint32_t m_uploadedLit = 0;
    uint32_t m_lightCapacity = 0;
    uint32_t m_broadTiles = 0;
    uint32_t m_narrowTiles = 0;
    uint64_t m_lightCreations = 0;
    uint64_t m_tileCreations = 0;
    f3dBuffer* m_cull = nullptr;
    f3dBuffer* m_extra = nullptr;
    f3dBuffer* m_broadTile = nullptr;
    f3dBuffer* m_broadIndex = nullptr;
    f3dBuffer* m_narrowTile = nullptr;
    f3dBuffer* m_narrowIndex = nullptr;
    f3dUnorderedAccessView* m_broadTileView = nullptr;
    f3dUnorderedAccessView* m_broadIndexView = nullptr;
    f3dUnorderedAccessView* m_narrowTileView = nullptr;
    f3dUnorderedAccessView* m_narrowIndexView = nullptr;
};
