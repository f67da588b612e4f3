// The water surface mesh: a rectangle covered by square tiles that share one flat mesh holding,
// for every level of detail, a tile interior and the stitching strips towards every other level.
// Each view gives every tile the level of its origin vertex by distance from the camera; a tile's
// +x and +z strips step down to its neighbours' levels, so neighbouring tiles meet vertex for
// vertex. The last view prepared is the one drawn. With a device the mesh lives in a vertex buffer
// made at each rebuild and the tile origins in an instance buffer written at each view; the draws
// bind both as streams 0 and 1. Render thread only.
#pragma once

#include "kestro/src/core/containers/fArray.h"

#include <cstdint>

class f3dBuffer;
class f3dContext;
class f3dDevice;
class f3dInputLayout;

struct WaterSurfaceMeshSettings
{
    float position[4] = {100.0f, 0.0f, 0.0f, 0.0f};
    float patchSize = 2.0f;
    float areaSizeX = 32.0f;
    float areaSizeZ = 48.0f;
    uint32_t lodCount = 6;
    float lodDistances[8] = {4.0f, 8.0f, 16.0f, 32.0f, 64.0f, 128.0f, 256.0f, 512.0f};
    float waveVector[4] = {0.02f, 0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(WaterSurfaceMeshSettings) == 80, "the mesh settings are compared and copied as 80 bytes");

struct WaterMeshVertex
{
    float x, y, z;
};

// One instanced draw of a piece: its triangles from its start vertex, for a run of instances.
struct WaterPieceDraw
{
    uint32_t firstVertex;
    uint32_t triangles;
    uint32_t firstInstance;
    uint32_t instances;
};

class frWaterSurfaceRenderer
{
public:
    static constexpr uint32_t kMaxLods = 8;
    static constexpr uint8_t kNoLod = 255;

    frWaterSurfaceRenderer(f3dDevice* device, const WaterSurfaceMeshSettings& settings);
    ~frWaterSurfaceRenderer();
    frWaterSurfaceRenderer(const frWaterSurfaceRenderer&) = delete;
    frWaterSurfaceRenderer& operator=(const frWaterSurfaceRenderer&) = delete;

    // Rebuilds the mesh when anything but the position differs; the position is taken as given.
    void SetSettings(const WaterSurfaceMeshSettings& settings);
    void SetPosition(const float position[4]);
    const WaterSurfaceMeshSettings& Settings() const { return m_settings; }

    // Levels, instances and the instanced draws for a camera at c; the instances go to the
    // device's instance buffer.
    void PrepareView(const float c[3]);
    // The last prepared view's instanced draws with the caller's effect applied; the streams are
    // unbound afterwards. The draws issued: 0 without the device buffers or a prepared view.
    uint32_t Draw(f3dContext* context) const;
    bool HasDeviceBuffers() const { return m_vertexBuffer && m_instanceBuffer; }

    uint32_t TilesX() const { return m_tx; }
    uint32_t TilesZ() const { return m_tz; }
    uint32_t InstanceCount() const { return 3 * m_tx * m_tz; }
    // Cells per side of a level's interior.
    uint32_t CellsPerSide(uint32_t lod) const { return 1u << (m_settings.lodCount - lod - 1); }
    const fArray<WaterMeshVertex>& Mesh() const { return m_mesh; }
    uint32_t InteriorStart(uint32_t lod) const { return m_interiorStart[lod]; }
    uint32_t XStripStart(uint32_t lod, uint32_t to) const { return m_xStart[lod][to]; }
    uint32_t ZStripStart(uint32_t lod, uint32_t to) const { return m_zStart[lod][to]; }
    uint8_t VertexLod(uint32_t ix, uint32_t iz) const { return m_lodGrid[uint64_t(iz) * (m_tx + 1) + ix]; }
    // The tile origins in instance order (what the instance buffer receives) and the draws.
    const fArray<float>& Instances() const { return m_instances; }
    const fArray<WaterPieceDraw>& Draws() const { return m_draws; }
    uint64_t MeshBuilds() const { return m_builds; }
    uint64_t ViewsPrepared() const { return m_views; }
    // The distance from the area's centre at which the static sea starts: the last used level's
    // distance less half a patch diagonal.
    float StaticMeshStart() const;

private:
    void Build();
    void ReleaseBuffers();
    // PrepareView's two halves: the levels, draws and instances for a camera at c, and their
    // copy into the device's instance buffer.
    void LayTiles(const float c[3]);
    void UploadInstances();

    f3dDevice* m_device;
    WaterSurfaceMeshSettings m_settings;
    uint32_t m_tx = 0, m_tz = 0;
    fArray<uint8_t> m_lodGrid;
    fArray<WaterMeshVertex> m_mesh;
    uint32_t m_interiorStart[kMaxLods] = {};
    uint32_t m_xStart[kMaxLods][kMaxLods] = {};
    uint32_t m_zStart[kMaxLods][kMaxLods] = {};
    fArray<float> m_instances;
    fArray<WaterPieceDraw> m_draws;
    uint64_t m_builds = 0;
    uint64_t m_views = 0;
    // The device's copies: the mesh (position 0, per vertex) and the tile origins (position 2,
    // per instance, 3 x tx x tz of them). m_uploaded: the instances of the last view are there.
    f3dInputLayout* m_meshLayout = nullptr;
    f3dInputLayout* m_instanceLayout = nullptr;
    f3dBuffer* m_vertexBuffer = nullptr;
    f3dBuffer* m_instanceBuffer = nullptr;
    bool m_uploaded = false;
    // What the last laid tiles were laid for: the camera, the area's position and the mesh build
    // (none yet: no build is numbered ~0).
    float m_preparedCamera[3] = {};
    float m_preparedPosition[4] = {};
    uint64_t m_preparedBuild = ~uint64_t(0);
};
