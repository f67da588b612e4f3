// The render-wide water node and its surfaces. Every "WaterSurface" component has one surface:
// an ocean simulator, the patch-mesh renderer and the global shader values the water material
// reads. The node advances every surface once per executed frame by a fixed 1/60 s and keeps the
// release queue of the simulators of destroyed surfaces. Surfaces are made, moved and destroyed
// by the component manager's render side and advanced in the pipeline's walks, on the render
// thread, never at once.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "render/core/scene/fRenderNode.h"
#include "render/views/system/WaterSimulator.h"
#include "render/views/system/frWaterSurfaceRenderer.h"

#include <atomic>
#include <cstdint>
#include <memory>

class f3dDevice;
class f3dTexture;
class f3dxEffect;
struct f3dxEffectParam;
class fRenderWaterSurface;

// What a view's draw list holds for a water surface: the scene pass it draws in and its surface.
struct WaterDrawItem
{
    uint32_t pass;
    const fRenderWaterSurface* surface;
};

// A scroll layer of the sea's texture coordinates: offsets in [0, 1), angle in degrees.
struct WaterScrollLayer
{
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float angle = 0.0f;
    float speed = 1.0f;
    float scale = 1.0f;
};

// The surface's values of the water material's global parameters.
struct WaterSurfaceGlobals
{
    float seaUVScaleOffsets[8];
    float perlinMovement[4][2];
    float perlinOctaves[4] = {1.5f, 0.2f, 0.1f, 0.008f};
    float perlinGradientScales[4] = {5.0f, 3.0f, 5.0f, 0.3f};
    float perlinHeightScales[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    float seaTilingRate[4] = {0.05f, 0.0f, 0.0f, 0.0f};
    float perlinStartDist[4] = {150.0f, 150.0f, 0.0f, 0.0f};
    float perlinEndDist[4] = {100000.0f, 100000.0f, 100000.0f, 100000.0f};
    float perlinBlendWidth[4] = {100.0f, 100.0f, 10.0f, 10.0f};
    float seaFoamUVScroll[2];
    float seaFoamHeightRange[2] = {-0.5f, -2.0f};
    float seaFoamUVScale = 0.0625f;
    float simStartDist = 0.0f;
    float simEndDist = 150.0f;
    float simBlendWidth = 100.0f;
    float seaStaticMeshStart = 0.0f;
    float megaWaveHeightScale = 2.0f;
    float megaWaveAreaSize = 700.0f;
    float megaWaveAreaCenter[4] = {};
    float megaWaveTextureSize = 512.0f;
    float megaWaveFoamScale = 1.0f;
    float seaFoamOpacityScale = 1.0f;
    float seaFoamGeneratorAreaSize = 4000.0f;
    float seaFoamGeneratorAreaCenter[4] = {};
    float seaSize = 2000.0f;
    float seaEdgeBlendWidth = 250.0f;
    float normalMapScale[4] = {1.0f, 0.5f, 1.0f, 0.3f};
    float waveHeightAndVel[2];
    float waveHeightFalloffDistances[2] = {40.0f, 64.0f};
    float enableSeaFoam = 0.0f;
};

class fRenderWaterSurface
{
public:
    static constexpr float kFrameStep = 1.0f / 60.0f;
    static constexpr float kPerlinSpeeds[4] = {0.02f, 0.03f, 0.01f, 0.001f};
    static constexpr float kFoamScrollSpeed = 0.1f;

    fRenderWaterSurface(f3dDevice* device, uint32_t mode, void* renderSide, const void* lightBindings);
    ~fRenderWaterSurface();
    fRenderWaterSurface(const fRenderWaterSurface&) = delete;
    fRenderWaterSurface& operator=(const fRenderWaterSurface&) = delete;

    // One executed frame: the time and the scroll layers advance, then Update.
    void Advance();
    // The renderer takes the mesh settings (rebuilt when they changed) and the position; the
    // simulator takes the surface's settings and the time, then updates.
    void Update(float time);
    // The material's values as of the surface's time, written into the global parameter set when
    // given: every parameter of the table the set has, and while both simulator maps exist the
    // normal-map textures.
    void WriteGlobals(f3dxEffect* globals);
    // The distance from c to the surface's area (the rectangle at its height).
    float DistanceTo(const float c[3]) const;
    // Whether a camera at c sees the simulated sea: the area lies within the simulation's end
    // distance and its blend width.
    bool SimulatedFrom(const float c[3]) const;
    // The simulator goes to the queue and the texture bindings written in the global set are
    // cleared; the renderer is destroyed.
    void Release(WaterSimulatorReleaseQueue* queue);

    // Sizes the area to the square of 2 x radius a side around the position (the mesh is rebuilt
    // at once); a radius not finite and above 0 keeps the area as it is.
    void CoverRadius(float radius);
    // The ocean's noise texture "OceanPerlinNoise" (the node's; null without a device).
    void SetNoise(f3dTexture* noise) { m_noise = noise; }
    f3dTexture* Noise() const { return m_noise; }
    // The entity's position: the first vector of the mesh settings.
    void SetPosition(const float position[4]);
    const float* Position() const { return meshSettings.position; }

    float Time() const { return m_time; }
    const WaterSurfaceGlobals& Globals() const { return m_globals; }
    WaterSimulator* Simulator() const { return m_simulator.get(); }
    frWaterSurfaceRenderer* Renderer() const { return m_renderer.get(); }
    uint64_t Updates() const { return m_updates; }

    WaterSimulatorParameters simulation;
    WaterSurfaceMeshSettings meshSettings;
    // Set while the surface's material draws with the simulator's maps, that is while a view's
    // camera sees the simulated sea (SimulatedFrom): only then does the ocean run on the device.
    bool drawsMaps = false;
    WaterScrollLayer scroll[2];
    WaterDrawItem drawItem = {};
    uint32_t mode = 0;
    void* renderSide = nullptr;
    // The draws' pass-state table (the world lighting's light bindings).
    const void* lightBindings = nullptr;

private:

    float m_time = 0.0f;
    uint64_t m_updates = 0;
    f3dTexture* m_noise = nullptr;
    WaterSurfaceGlobals m_globals = {};
    std::unique_ptr<WaterSimulator> m_simulator;
    std::unique_ptr<frWaterSurfaceRenderer> m_renderer;
    // The handles in the global parameter set, found once per set: the table's values, then the
    // five textures (whose bindings the release clears).
    static constexpr uint32_t kHandles = 38;
    void FindGlobals(f3dxEffect* globals);
    f3dxEffect* m_globalsFound = nullptr;
    f3dxEffectParam* m_handles[kHandles] = {};
};

class fRenderWaterNode final : public fRenderNode
{
public:
    // Water draws in the translucent scene pass.
    static constexpr uint32_t kSurfacePass = 2;

    fRenderWaterNode() = default;
    // Surfaces still held are freed with the node, and so are the simulators still waiting.
    ~fRenderWaterNode() override;
    fRenderWaterNode(const fRenderWaterNode&) = delete;
    fRenderWaterNode& operator=(const fRenderWaterNode&) = delete;

    // The device the simulators are made on and the global parameter set the surfaces write.
    // The device the simulators and the noise texture are made on and the global parameter set
    // the surfaces write.
    void SetGlobals(f3dDevice* device, f3dxEffect* globals);
    f3dTexture* Noise() const { return m_noise; }
    void Execute(fRenderContext*) override;

    // Null when out of memory.
    fRenderWaterSurface* CreateSurface(uint32_t mode, void* renderSide, const void* lightBindings);
    // Every entry equal to the surface goes (the others keep their order); a surface this node
    // does not hold is ignored.
    void DestroySurface(fRenderWaterSurface* surface);
    uint64_t SurfaceCount() const { return m_surfaces.Count(); }
    const fRenderWaterSurface* Surface(uint64_t i) const { return m_surfaces[i]; }
    fRenderWaterSurface* Surface(uint64_t i) { return m_surfaces[i]; }

    // Once per frame after the frame was submitted.
    void AgeReleaseQueue() { m_releases.Age(); }
    const WaterSimulatorReleaseQueue& ReleaseQueue() const { return m_releases; }

    uint64_t executions = 0;
    // The first two surfaces' times, the surfaces and the frames run as of the last frame (the
    // park's effects line).
    std::atomic<float> publishedTimes[2] = {};
    std::atomic<uint32_t> publishedSurfaces{0};
    std::atomic<uint64_t> publishedFrames{0};
    // The ocean updates run on the device by all surfaces so far.
    std::atomic<uint64_t> publishedGpuUpdates{0};

private:
    f3dDevice* m_device = nullptr;
    f3dxEffect* m_globals = nullptr;
    // "OceanPerlinNoise", one reference; the surfaces bind it.
    f3dTexture* m_noise = nullptr;
    fArray<fRenderWaterSurface*> m_surfaces;
    WaterSimulatorReleaseQueue m_releases;
};
