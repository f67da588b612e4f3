// The water surface mesh's pieces, level selection and instance lists.
#include "render/views/system/frWaterSurfaceRenderer.h"

#include "render/device/f3dBuffer.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dInputLayout.h"

#include <cmath>
#include <cstring>

namespace
{
// Builds a water tile as a set of triangle pieces and draws the whole area by instancing them.
// Build makes the mesh and buffers whenever the shape settings change; PrepareView then picks a
// detail level for each grid vertex, sorts the tiles into one instance range per piece and uploads
// them; Draw issues one call per non-empty range. For each pair of levels there are strips that
// join a tile to a neighbour of another level without gaps. Draw uses the ranges of the latest
// PrepareView, so a view must be drawn before the next is prepared.
constexpr uint32_t kWaterFormatR32G32B32A32f = 1;
constexpr uint32_t kWaterFormatR32G32B32f = 6;
// Four floats per instance, as LayTiles writes them.
constexpr uint16_t kWaterInstanceBytes = 16;

// Position is left out on purpose: moving the water must not rebuild the mesh. The memcmp calls
// compare bits, so 0.0 and -0.0 count as different.
bool SameMeshShape(const WaterSurfaceMeshSettings& a, const WaterSurfaceMeshSettings& b)
{
    return a.patchSize == b.patchSize && a.areaSizeX == b.areaSizeX && a.areaSizeZ == b.areaSizeZ &&
           a.lodCount == b.lodCount && std::memcmp(a.waveVector, b.waveVector, sizeof(a.waveVector)) == 0 &&
           std::memcmp(a.lodDistances, b.lodDistances, sizeof(a.lodDistances)) == 0;
}

uint32_t WaterTileCount(float area, float patch)
{
    // One tile more than fits is used, so the last one reaches past the far edge: area 100 with
    // patch 25 gives 4 + 1 = 5. A patch of 0 or less gives one tile.
    const float t = patch > 0.0f ? std::floor(area / patch) : 0.0f;
    // A non-finite or negative ratio gives one tile; a huge one is capped so the grid stays small.
    if (!(t >= 0.0f))
        return 1;
    // The cap is tested before the cast because converting a float beyond the range of uint32_t is
    // undefined; a ratio of positive infinity ends here too.
    return t >= 4095.0f ? 4096u : uint32_t(t) + 1u;
}
}  // namespace

frWaterSurfaceRenderer::frWaterSurfaceRenderer(f3dDevice* device, const WaterSurfaceMeshSettings& settings)
    : m_device(device)
{
    // The layouts are fetched before Build runs, since Build makes no buffers without both of
    // them.
    if (m_device)
    {
        const f3dVertexElementDesc mesh{kWaterFormatR32G32B32f, "position", 0};
        const f3dVertexElementDesc origin{kWaterFormatR32G32B32A32f, "POSITION", 2};
        m_meshLayout = m_device->GetInputLayout(&mesh, 1, 1);
        m_instanceLayout = m_device->GetInputLayout(&origin, 1, 2);
    }
    m_settings = settings;
    // Called directly because SetSettings would skip the build if the settings happened to equal
    // the defaults.
    Build();
}

frWaterSurfaceRenderer::~frWaterSurfaceRenderer()
{
    ReleaseBuffers();
    if (m_meshLayout)
        m_meshLayout->Release();
    if (m_instanceLayout)
        m_instanceLayout->Release();
}

void frWaterSurfaceRenderer::ReleaseBuffers()
{
    // Pointers are nulled as they are released, so calling this again, as Build and the destructor
    // may, does no harm.
    if (m_vertexBuffer)
        m_vertexBuffer->Release(), m_vertexBuffer = nullptr;
    if (m_instanceBuffer)
        m_instanceBuffer->Release(), m_instanceBuffer = nullptr;
    // Makes Draw return 0 until instances have been uploaded to a new buffer.
    m_uploaded = false;
}

void frWaterSurfaceRenderer::SetSettings(const WaterSurfaceMeshSettings& settings)
{
    if (SameMeshShape(settings, m_settings))
        return;
    m_settings = settings;
    Build();
}

void frWaterSurfaceRenderer::SetPosition(const float position[4])
{
    // No rebuild is needed: PrepareView compares the position and lays the tiles again if it
    // changed.
    std::memcpy(m_settings.position, position, sizeof(m_settings.position));
}

float frWaterSurfaceRenderer::StaticMeshStart() const
{
    // The last level's distance less half a patch diagonal (0.7071 is about half the square root
    // of 2). A distance of 400 with patch 40 gives 400 - 28.28 = 371.72. Build keeps lodCount at 1
    // or more, so the index is valid.
    return m_settings.lodDistances[m_settings.lodCount - 1] - m_settings.patchSize * 0.7071f;
}

void frWaterSurfaceRenderer::Build()
{
    // The clamp protects the arrays of kMaxLods entries here and in LayTiles, and the n - 1 used
    // below.
    if (m_settings.lodCount < 1)
        m_settings.lodCount = 1;
    if (m_settings.lodCount > kMaxLods)
        m_settings.lodCount = kMaxLods;
    const uint32_t n = m_settings.lodCount;
    const float patch = m_settings.patchSize;
    m_tx = WaterTileCount(m_settings.areaSizeX, patch);
    m_tz = WaterTileCount(m_settings.areaSizeZ, patch);
    // One vertex more than tiles in each direction, because the last tile also looks up the level
    // of its neighbour in +x and +z.
    m_lodGrid.Resize(uint64_t(m_tx + 1) * (m_tz + 1));
    for (uint8_t& l : m_lodGrid)
        l = kNoLod;
    m_instances.Clear();
    m_draws.Clear();

    // A tile at origin P covers [P - g, P + f]: the interior [-g, g] of h cells a side, the x and z
    // strips out to f and the corner cell [g, f] squared.
    const float e = patch * (1.0f - std::ldexp(1.0f, -int32_t(n - 1)));
    // For patch 64 and n = 3, e = 64 * (1 - 1/4) = 48, g = 24 and f = 24 + 16 = 40. The next tile
    // begins at 64 - 24 = 40, exactly where this one ends.
    const float g = e * 0.5f;
    const float f = g + std::ldexp(patch, -int32_t(n - 1));
    m_mesh.Clear();
    auto put = [this](float x, float z) { m_mesh.PushBack({x, 0.0f, z}); };
    for (uint32_t i = 0; i < n; ++i)
    {
        const uint32_t h = CellsPerSide(i);
        m_interiorStart[i] = uint32_t(m_mesh.Count());
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t c = 0; c < h; ++c)
            {
                const float a = float(r) * e / float(h) - g, b = float(r + 1) * e / float(h) - g;
                const float c0 = float(c) * e / float(h) - g, c1 = float(c + 1) * e / float(h) - g;
                put(a, c0), put(a, c1), put(b, c0);
                put(b, c0), put(a, c1), put(b, c1);
            }
        // The corner cell is stored right after the interior, so one draw covers both; this is the
        // + 2 in LayTiles' triangle count.
        put(g, g), put(g, f), put(f, g);
        put(f, g), put(g, f), put(f, f);
        // One x strip and one z strip for each level j the neighbour may have. The edge at g is
        // split like this tile's interior and the edge at f like the neighbour's, so both sides
        // share their vertices and no crack opens.
        for (uint32_t j = 0; j < n; ++j)
        {
            const uint32_t hj = CellsPerSide(j);
            auto inner = [&](uint32_t k) { return float(k) * e / float(h) - g; };
            auto outer = [&](uint32_t m) { return float(m) * e / float(hj) - g; };
            // (k + 1) / h > m / hj, compared exactly.
            auto behind = [&](uint32_t k, uint32_t m) { return uint64_t(k + 1) * hj > uint64_t(m) * h; };
            m_xStart[i][j] = uint32_t(m_mesh.Count());
            // Each inner step k adds one triangle and each outer step m another, h + hj in total.
            // For h = 2 and hj = 1: k = 0 adds an inner and an outer triangle, k = 1 only an inner
            // one, which makes 3.
            for (uint32_t k = 0, m = 0; k < h; ++k)
            {
                put(g, inner(k)), put(g, inner(k + 1)), put(f, outer(m));
                for (; behind(k, m); ++m)
                    put(g, inner(k + 1)), put(f, outer(m + 1)), put(f, outer(m));
            }
            m_zStart[i][j] = uint32_t(m_mesh.Count());
            // The same walk with x and z swapped. The vertex order is changed as well, since the
            // swap alone would mirror the triangles and reverse their winding.
            for (uint32_t k = 0, m = 0; k < h; ++k)
            {
                put(inner(k + 1), g), put(inner(k), g), put(outer(m), f);
                for (; behind(k, m); ++m)
                    put(outer(m + 1), f), put(inner(k + 1), g), put(outer(m), f);
            }
        }
    }
    // A new build number makes PrepareView lay the tiles again even if camera and position are
    // unchanged.
    ++m_builds;

    ReleaseBuffers();
    // Without both layouts nothing could be drawn: no buffers are made.
    if (!m_device || !m_meshLayout || !m_instanceLayout)
        return;
    m_vertexBuffer = m_device->CreateBuffer(0, uint32_t(m_mesh.Count()), uint16_t(kf3dBuffer_Vertex | kf3dBuffer_Immutable),
                                            uint16_t(sizeof(WaterMeshVertex)), m_mesh.Data());
    m_instanceBuffer = m_vertexBuffer ? m_device->CreateBuffer(0, InstanceCount(), uint16_t(kf3dBuffer_Vertex | kf3dBuffer_CpuWrite),
                                                               kWaterInstanceBytes, nullptr)
                                      : nullptr;
    // Either both buffers exist or neither does.
    if (!m_instanceBuffer)
        ReleaseBuffers();
}

void frWaterSurfaceRenderer::PrepareView(const float c[3])
{
    // The levels, draws and instances follow from the camera, the area's position and the mesh
    // alone: for the same three the last ones stand, and the device still holds their instances.
    const bool same = m_preparedBuild == m_builds && std::memcmp(m_preparedCamera, c, sizeof m_preparedCamera) == 0 &&
                      std::memcmp(m_preparedPosition, m_settings.position, sizeof m_preparedPosition) == 0;
    if (!same)
    {
        LayTiles(c);
        m_preparedBuild = m_builds;
        std::memcpy(m_preparedCamera, c, sizeof m_preparedCamera);
        std::memcpy(m_preparedPosition, m_settings.position, sizeof m_preparedPosition);
        // Cleared whenever the tiles change. If the upload fails it stays false, so the next call
        // tries again even for the same camera.
        m_uploaded = false;
    }
    ++m_views;
    if (!m_uploaded)
        UploadInstances();
}

void frWaterSurfaceRenderer::LayTiles(const float c[3])
{
    const uint32_t n = m_settings.lodCount;
    const float patch = m_settings.patchSize;
    float d2[kMaxLods];
    // Squared once here so that the vertex loop can compare squared distances without a square
    // root.
    for (uint32_t k = 0; k < n; ++k)
        d2[k] = m_settings.lodDistances[k] * m_settings.lodDistances[k];
    const float o[3] = {m_settings.position[0] - m_settings.areaSizeX * 0.5f, m_settings.position[1],
                        m_settings.position[2] - m_settings.areaSizeZ * 0.5f};
    for (uint32_t iz = 0; iz <= m_tz; ++iz)
        for (uint32_t ix = 0; ix <= m_tx; ++ix)
        {
            const float v[3] = {o[0] + float(ix) * patch, o[1], o[2] + float(iz) * patch};
            const float dx = c[0] - v[0], dy = c[1] - v[1], dz = c[2] - v[2];
            const float d = dx * dx + dy * dy + dz * dz;
            uint32_t lod = n - 1;
            // Walks down from the last level while the vertex is still in range, which expects
            // ascending distances. With 50, 100 and 200 and a vertex 80 away, levels 2 and 1 pass
            // and 0 fails, so the result is 1; beyond 200 it stays 2. The signed k lets the loop
            // end below 0.
            for (int32_t k = int32_t(n) - 1; k >= 0 && d2[k] >= d; --k)
                lod = uint32_t(k);
            m_lodGrid[uint64_t(iz) * (m_tx + 1) + ix] = uint8_t(lod);
        }

    // Counts per piece, start instances by prefix sum in draw order, then the tiles' origins.
    uint32_t interior[kMaxLods] = {}, xs[kMaxLods][kMaxLods] = {}, zs[kMaxLods][kMaxLods] = {};
    // A tile takes its level from its origin vertex and contributes one interior, one x strip and
    // one z strip, the strips chosen by the levels of the next vertices in x and z.
    for (uint32_t iz = 0; iz < m_tz; ++iz)
        for (uint32_t ix = 0; ix < m_tx; ++ix)
        {
            const uint32_t l = VertexLod(ix, iz), lx = VertexLod(ix + 1, iz), lz = VertexLod(ix, iz + 1);
            ++interior[l], ++xs[l][lx], ++zs[l][lz];
        }
    uint32_t interiorAt[kMaxLods], xAt[kMaxLods][kMaxLods], zAt[kMaxLods][kMaxLods];
    m_draws.Clear();
    uint32_t next = 0;
    for (uint32_t l = 0; l < n; ++l)
    {
        const uint32_t h = CellsPerSide(l);
        // The start is recorded even for an empty piece, which gets no draw. With 2 interiors, 2 x
        // strips and 1 z strip for k = 0, and 1 z strip for k = 1, the starts are 0, 2, 4 and 5
        // and the next level begins at 6.
        interiorAt[l] = next;
        if (interior[l])
            m_draws.PushBack({m_interiorStart[l], 2 * h * h + 2, next, interior[l]});
        next += interior[l];
        for (uint32_t k = 0; k < n; ++k)
        {
            const uint32_t triangles = h + CellsPerSide(k);
            xAt[l][k] = next;
            if (xs[l][k])
                m_draws.PushBack({m_xStart[l][k], triangles, next, xs[l][k]});
            next += xs[l][k];
            zAt[l][k] = next;
            if (zs[l][k])
                m_draws.PushBack({m_zStart[l][k], triangles, next, zs[l][k]});
            next += zs[l][k];
        }
    }
    m_instances.Resize(uint64_t(next) * 4);
    auto write = [this, &o, patch](uint32_t slot, uint32_t ix, uint32_t iz) {
        float* at = m_instances.Data() + uint64_t(slot) * 4;
        // The height written is 0; the position's y only affects the distances used to choose
        // levels.
        at[0] = o[0] + float(ix) * patch, at[1] = 0.0f, at[2] = o[2] + float(iz) * patch, at[3] = 0.0f;
    };
    for (uint32_t iz = 0; iz < m_tz; ++iz)
        for (uint32_t ix = 0; ix < m_tx; ++ix)
        {
            const uint32_t l = VertexLod(ix, iz), lx = VertexLod(ix + 1, iz), lz = VertexLod(ix, iz + 1);
            // The start values now serve as write cursors. The lookups must match those of the
            // counting pass, or a tile would land in another piece's range.
            write(interiorAt[l]++, ix, iz);
            write(xAt[l][lx]++, ix, iz);
            write(zAt[l][lz]++, ix, iz);
        }
}

void frWaterSurfaceRenderer::UploadInstances()
{
    // Every tile writes exactly three instances, so the view fills the whole buffer.
    const uint32_t next = uint32_t(m_instances.Count() / 4);
    m_uploaded = false;
    // The count check also keeps the copy within the buffer, which was created for InstanceCount()
    // entries.
    if (!m_instanceBuffer || next != InstanceCount())
        return;
    void* p = m_instanceBuffer->Lock(next);
    if (p)
        std::memcpy(p, m_instances.Data(), size_t(next) * kWaterInstanceBytes);
    m_instanceBuffer->Unlock();
    // A failed lock leaves this false, so Draw issues nothing rather than using old instances.
    m_uploaded = p != nullptr;
}

uint32_t frWaterSurfaceRenderer::Draw(f3dContext* context) const
{
    if (!context || !m_uploaded || !m_vertexBuffer || !m_instanceBuffer)
        return 0;
    context->SetVertexBuffer(0, m_vertexBuffer, 0, m_meshLayout);
    context->SetVertexBuffer(1, m_instanceBuffer, 0, m_instanceLayout);
    uint32_t issued = 0;
    for (const WaterPieceDraw& d : m_draws)
    {
        // The first instance selects the range that LayTiles filled for this piece.
        context->DrawInstanced(d.triangles, d.instances, d.firstVertex, d.firstInstance);
        ++issued;
    }
    // Both streams are unbound so that later draws on this context do not inherit them.
    context->SetVertexBuffer(1, nullptr, 0, nullptr);
    context->SetVertexBuffer(0, nullptr, 0, nullptr);
    return issued;
}
