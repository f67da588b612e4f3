// Sizing and upload of the forward-plus light buffers. Every buffer is one of 32-bit words, so
// that its views count words whatever the record they hold.
#include "render/views/system/ForwardPlusLightBuffers.h"

#include "render/core/scene/fRenderTexture.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dDevice.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Builds light records and turns them into GPU buffers. Point and Spot fill a record, SetLights
// notes the array to read, and Update sizes the buffers for the view and splits each record into a
// culling part and a shading part. The Grow methods and MakeLightBuffers run from Update alone:
// they release the old buffers, create new ones and, except for the broad lists, pass the new ones
// to the binders. A failed creation leaves a capacity of 0, so the next Update tries again.
constexpr uint32_t kCullWords = 8, kExtraWords = 6;

void ReleaseForwardPlusObject(f3dObject*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

template <typename T>
void ReleaseForwardPlus(T*& object)
{
    // A T*& cannot bind to an f3dObject*&, so the release works on a base-class copy and the
    // caller's own pointer has to be cleared separately.
    f3dObject* o = object;
    ReleaseForwardPlusObject(o);
    object = nullptr;
}

// Rounds up so that a partial tile counts: 1,080 pixels in tiles of 64 give 1,143 / 64 = 17. Zero
// pixels count as one tile, so no tile buffer is sized 0.
uint32_t ForwardPlusTiles(uint32_t pixels, uint32_t tile) { return pixels == 0 ? 1 : (pixels + tile - 1) / tile; }
}  // namespace

ForwardPlusLightRecord ForwardPlusLightRecord::Point(const float position[3], float radius, const float colour[3])
{
    ForwardPlusLightRecord r = {};
    std::memcpy(r.position, position, sizeof r.position);
    r.type = kPoint;
    r.radius = radius;
    std::memcpy(r.colour, colour, sizeof r.colour);
    // A radius of 10 gives 0.01; zero or a negative radius gives 0 instead of a division by zero.
    r.invRadiusSquared = radius > 0.0f ? 1.0f / (radius * radius) : 0.0f;
    r.angleMul = 0.0f;
    r.angleAdd = 1.0f;
    return r;
}

ForwardPlusLightRecord ForwardPlusLightRecord::Spot(const float position[3], const float direction[3], float radius,
                                                    float angle, const float colour[3])
{
    ForwardPlusLightRecord r = Point(position, radius, colour);
    r.type = kSpot;
    std::memcpy(r.direction, direction, sizeof r.direction);
    const float c = std::cos(angle / 2.0f);
    // The pair maps a cosine x through x * angleMul + angleAdd to 1 on the axis (x = 1) and 0 at
    // the cone's edge (x = c). A full angle of 120 degrees has c = 0.5, so the multiplier is 2 and
    // the addend -1.
    r.angleMul = 1.0f / (1.0f - c);
    r.angleAdd = -c / (1.0f - c);
    return r;
}

ForwardPlusLightBuffers::ForwardPlusLightBuffers(f3dDevice* device) : m_device(device)
{
    // The binders must exist before Update, which hands them the new buffers.
    for (uint32_t i = 0; i < kBinders; ++i)
        m_binders[i] = new fBufferParameterBinder(kBinderNames[i], nullptr);
    // With no lights set yet this makes 16 light slots, 4 broad tiles and 64 narrow ones. With a
    // null device Update returns at once and the buffers stay null.
    Update(128, 128);
}

ForwardPlusLightBuffers::~ForwardPlusLightBuffers()
{
    // The binders hold their own references: they go first.
    for (fBufferParameterBinder*& b : m_binders)
        delete b, b = nullptr;
    for (f3dUnorderedAccessView** v : {&m_broadTileView, &m_broadIndexView, &m_narrowTileView, &m_narrowIndexView})
        ReleaseForwardPlus(*v);
    for (f3dBuffer** b : {&m_cull, &m_extra, &m_broadTile, &m_broadIndex, &m_narrowTile, &m_narrowIndex})
        ReleaseForwardPlus(*b);
}

void ForwardPlusLightBuffers::SetLights(const ForwardPlusLightRecord* const* records, uint32_t count)
{
    m_records = records;
    // A null array counts as no lights, so Update never indexes it.
    m_count = records ? count : 0;
}

void ForwardPlusLightBuffers::GrowBroad(uint32_t tiles)
{
    ReleaseForwardPlus(m_broadTileView), ReleaseForwardPlus(m_broadIndexView);
    ReleaseForwardPlus(m_broadTile), ReleaseForwardPlus(m_broadIndex);
    const uint16_t flags = kf3dBuffer_UnorderedAccess | kf3dBuffer_Structured;
    m_broadTile = m_device->CreateBuffer(0, 2 * tiles, flags, 4, nullptr);
    // Two 16-bit indices a word: 1,024 indices take 512 words.
    m_broadIndex = m_device->CreateBuffer(0, tiles * kBroadListLength / 2, flags, 4, nullptr);
    m_broadTileView = m_broadTile ? f3dBuffer::CreateUnorderedAccessView(m_device, m_broadTile, 0, int32_t(2 * tiles)) : nullptr;
    m_broadIndexView =
        m_broadIndex ? f3dBuffer::CreateUnorderedAccessView(m_device, m_broadIndex, 0, int32_t(tiles * kBroadListLength / 2)) : nullptr;
    // Both views are needed for the capacity to count; otherwise it is 0, below the one tile
    // Update asks for at least, and the next call grows again.
    m_broadTiles = m_broadTileView && m_broadIndexView ? tiles : 0;
    ++m_tileCreations;
}

void ForwardPlusLightBuffers::GrowNarrow(uint32_t tiles)
{
    ReleaseForwardPlus(m_narrowTileView), ReleaseForwardPlus(m_narrowIndexView);
    ReleaseForwardPlus(m_narrowTile), ReleaseForwardPlus(m_narrowIndex);
    const uint16_t flags = kf3dBuffer_UnorderedAccess | kf3dBuffer_Structured;
    // Empty lists until the first pass: the lit draws may read them before any culling ran.
    const std::vector<uint32_t> empty(size_t(2) * tiles, 0);
    m_narrowTile = m_device->CreateBuffer(0, 2 * tiles, flags, 4, empty.data());
    m_narrowIndex = m_device->CreateBuffer(0, tiles * kNarrowListLength, flags, 4, nullptr);
    m_narrowTileView = m_narrowTile ? f3dBuffer::CreateUnorderedAccessView(m_device, m_narrowTile, 0, int32_t(2 * tiles)) : nullptr;
    m_narrowIndexView =
        m_narrowIndex ? f3dBuffer::CreateUnorderedAccessView(m_device, m_narrowIndex, 0, int32_t(tiles * kNarrowListLength)) : nullptr;
    m_narrowTiles = m_narrowTileView && m_narrowIndexView ? tiles : 0;
    ++m_tileCreations;
    // Indices 2 and 3 follow the order of kBinderNames. Without these calls the binders would stay
    // on the buffers just released.
    m_binders[2]->SetBuffer(m_narrowTile);
    m_binders[3]->SetBuffer(m_narrowIndex);
}

void ForwardPlusLightBuffers::MakeLightBuffers(uint32_t capacity)
{
    ReleaseForwardPlus(m_cull), ReleaseForwardPlus(m_extra);
    const uint16_t flags = kf3dBuffer_Structured | kf3dBuffer_CpuWrite;
    m_cull = m_device->CreateBuffer(0, capacity * kCullWords, flags, 4, nullptr);
    m_extra = m_device->CreateBuffer(0, capacity * kExtraWords, flags, 4, nullptr);
    m_lightCapacity = m_cull && m_extra ? capacity : 0;
    ++m_lightCreations;
    m_binders[0]->SetBuffer(m_cull);
    m_binders[1]->SetBuffer(m_extra);
}

void ForwardPlusLightBuffers::Update(uint32_t width, uint32_t height)
{
    if (!m_device)
        return;
    // A 1920 x 1080 view needs 30 x 17 = 510 broad tiles and 120 x 68 = 8,160 narrow ones.
    const uint32_t broad = ForwardPlusTiles(width, kBroadTile) * ForwardPlusTiles(height, kBroadTile);
    const uint32_t narrow = ForwardPlusTiles(width, kNarrowTile) * ForwardPlusTiles(height, kNarrowTile);
    if (broad > m_broadTiles)
        GrowBroad(broad);
    if (narrow > m_narrowTiles)
        GrowNarrow(narrow);
    const uint32_t capacity = m_count > kMinimumLights ? m_count : kMinimumLights;
    // Compared for equality, so a falling count remakes the buffers too: 40 lights to 20 does, 12
    // to 5 does not, as both round up to 16.
    if (capacity != m_lightCapacity || !m_cull || !m_extra)
        MakeLightBuffers(capacity);
    m_uploaded = 0;
    m_uploadedLit = 0;
    if (!m_lightCapacity)
        return;
    // Sized for the whole capacity and zeroed, so slots past the last light overwrite whatever an
    // earlier upload left there.
    std::vector<uint32_t> cull(size_t(capacity) * kCullWords, 0), extra(size_t(capacity) * kExtraWords, 0);
    for (uint32_t i = 0; i < m_count; ++i)
    {
        if (!m_records[i])
            continue;
        // Null entries are skipped and the rest packed by m_uploaded, not i, so an uploaded index
        // can be lower than the array's. Bytes 0-31 go here and the remaining 24 to the extra
        // buffer: slot 3 starts at word 24 here and word 18 there.
        std::memcpy(&cull[size_t(m_uploaded) * kCullWords], m_records[i], 4 * kCullWords);
        std::memcpy(&extra[size_t(m_uploaded) * kExtraWords], reinterpret_cast<const char*>(m_records[i]) + 32, 4 * kExtraWords);
        ++m_uploaded;
        m_uploadedLit += (m_records[i]->type & ForwardPlusLightRecord::kDisabled) ? 0 : 1;
    }
    m_cull->Update(cull.data(), uint32_t(cull.size()), 4);
    m_extra->Update(extra.data(), uint32_t(extra.size()), 4);
}
