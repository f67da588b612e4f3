// The water node's surfaces: their fixed-step time, scroll layers, simulators, meshes and the
// water material's global values.
#include "render/views/system/fRenderWaterNode.h"

#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/views/system/WaterNoise.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

namespace
{
// Moves water surfaces forward by one fixed step per executed frame and turns their settings into
// shader values. Execute walks the node's surfaces: Advance steps time and scroll layers and hands
// the settings to the mesh renderer and the ocean simulator, then WriteGlobals copies the results
// into the shared parameter set. That order matters, since the values and maps written are those
// Advance has just produced. The node owns its surfaces and the noise texture they borrow. It
// calls Release before deleting a surface, so the simulator passes to the release queue instead of
// being destroyed at once.
constexpr float kWaterPi = 3.14159265358979f;

// Negative input wraps upwards too: -0.25 - floor(-0.25) = -0.25 + 1 = 0.75.
float WaterFrac(float x) { return x - std::floor(x); }

// The global parameters the surface writes, by name, with where its value lives.
struct GlobalEntry
{
    const char* name;
    // Added to the address of the surface's WaterSurfaceGlobals, so one loop can write values of
    // different sizes.
    size_t offset;
    // Upper limit for an array write; a single value is written without a size.
    uint32_t bytes;
};
// Offset and size come from the same member, so they cannot disagree. perlinMovement[1] gives
// offset 32 + 8 = 40 and 8 bytes: it lies after the 32 bytes of seaUVScaleOffsets and one pair of
// floats.
#define WATER_GLOBAL(name, member) {name, offsetof(WaterSurfaceGlobals, member), uint32_t(sizeof(WaterSurfaceGlobals::member))}
// An entry's index here is also its index in m_handles. Adding an entry means raising kHandles by
// one, or the constructor's static_assert stops the build.
const GlobalEntry kGlobalEntries[] = {
    WATER_GLOBAL("gSeaUVScaleOffsets", seaUVScaleOffsets),
    WATER_GLOBAL("gPerlinMovementOctave0", perlinMovement[0]),
    WATER_GLOBAL("gPerlinMovementOctave1", perlinMovement[1]),
    WATER_GLOBAL("gPerlinMovementOctave2", perlinMovement[2]),
    WATER_GLOBAL("gPerlinMovementOctave3", perlinMovement[3]),
    WATER_GLOBAL("gPerlinOctaves", perlinOctaves),
    WATER_GLOBAL("gPerlinGradientScales", perlinGradientScales),
    WATER_GLOBAL("gPerlinHeightScales", perlinHeightScales),
    WATER_GLOBAL("gSeaTilingRate", seaTilingRate),
    WATER_GLOBAL("gPerlinStartDist", perlinStartDist),
    WATER_GLOBAL("gPerlinEndDist", perlinEndDist),
    WATER_GLOBAL("gPerlinBlendWidth", perlinBlendWidth),
    WATER_GLOBAL("gSeaFoamUVScroll", seaFoamUVScroll),
    WATER_GLOBAL("gSeaFoamHeightRange", seaFoamHeightRange),
    WATER_GLOBAL("gSeaFoamUVScale", seaFoamUVScale),
    WATER_GLOBAL("gSimStartDist", simStartDist),
    WATER_GLOBAL("gSimEndDist", simEndDist),
    WATER_GLOBAL("gSimBlendWidth", simBlendWidth),
    WATER_GLOBAL("gSeaStaticMeshStart", seaStaticMeshStart),
    WATER_GLOBAL("gMegaWaveHeightScale", megaWaveHeightScale),
    WATER_GLOBAL("gMegaWaveAreaSize", megaWaveAreaSize),
    WATER_GLOBAL("gMegaWaveAreaCenter", megaWaveAreaCenter),
    WATER_GLOBAL("gMegaWaveTextureSize", megaWaveTextureSize),
    WATER_GLOBAL("gMegaWaveFoamScale", megaWaveFoamScale),
    WATER_GLOBAL("gSeaFoamOpacityScale", seaFoamOpacityScale),
    WATER_GLOBAL("gSeaFoamGeneratorAreaSize", seaFoamGeneratorAreaSize),
    WATER_GLOBAL("gSeaFoamGeneratorAreaCenter", seaFoamGeneratorAreaCenter),
    WATER_GLOBAL("gSeaSize", seaSize),
    WATER_GLOBAL("gSeaEdgeBlendWidth", seaEdgeBlendWidth),
    WATER_GLOBAL("gNormalMapScale", normalMapScale),
    WATER_GLOBAL("gWaveHeightAndVel", waveHeightAndVel),
    WATER_GLOBAL("gWaveHeightFalloffDistances", waveHeightFalloffDistances),
    WATER_GLOBAL("gEnableSeaFoam", enableSeaFoam),
};
#undef WATER_GLOBAL
// Splits m_handles: the 33 values take slots 0 to 32 and the five textures slots 33 to 37.
constexpr size_t kValueCount = sizeof(kGlobalEntries) / sizeof(kGlobalEntries[0]);
// After the values: the textures the surface binds, gSeaNormalMapTexture0 .. 3 while the
// simulator's maps exist (gradient, noise, displacement, displacement) and the foam amount's.
const char* const kTextureNames[] = {"gSeaNormalMapTexture0", "gSeaNormalMapTexture1", "gSeaNormalMapTexture2",
                                     "gSeaNormalMapTexture3", "gSeaFoamAmountTexture"};
}  // namespace

fRenderWaterSurface::fRenderWaterSurface(f3dDevice* device, uint32_t mode, void* renderSide, const void* lightBindings)
    : mode(mode), renderSide(renderSide), lightBindings(lightBindings)
{
    static_assert(kValueCount + sizeof(kTextureNames) / sizeof(kTextureNames[0]) == kHandles,
                  "one handle per global the surface writes");
    drawItem = {fRenderWaterNode::kSurfacePass, this};
    // The simulator is built from these settings, so the device has to be in them first.
    simulation.device = device;
    // Build: the renderer from the mesh settings, the simulator from the simulation settings.
    m_renderer.reset(new (std::nothrow) frWaterSurfaceRenderer(device, meshSettings));
    // A failed nothrow allocation leaves a null pointer rather than throwing, which is why later
    // methods test m_simulator and m_renderer before use.
    m_simulator.reset(new (std::nothrow) WaterSimulator(simulation));
}

fRenderWaterSurface::~fRenderWaterSurface() = default;

void fRenderWaterSurface::Release(WaterSimulatorReleaseQueue* queue)
{
    // Works on the set last passed to WriteGlobals, so that set must still exist here. The
    // bindings go first because they may refer to maps of the simulator that is given away next.
    if (m_globalsFound)
        for (size_t i = kValueCount; i < kHandles; ++i)
            if (m_handles[i])
                m_globalsFound->SetResources(m_handles[i], nullptr, 0);
    // Ownership moves to the queue, which makes the reset below a no-op; without a queue that
    // reset destroys the simulator immediately.
    if (queue)
        queue->Push(m_simulator.release());
    m_simulator.reset();
    m_renderer.reset();
}

void fRenderWaterSurface::CoverRadius(float radius)
{
    // The negated comparison also rejects NaN, for which radius > 0 is false.
    if (!(radius > 0.0f) || !std::isfinite(radius))
        return;
    // A radius of 50 gives an area of 100 by 100.
    meshSettings.areaSizeX = meshSettings.areaSizeZ = 2.0f * radius;
    if (m_renderer)
        m_renderer->SetSettings(meshSettings);
}

// Only stores the position; the renderer receives it at the next Update.
void fRenderWaterSurface::SetPosition(const float position[4]) { std::memcpy(meshSettings.position, position, 16); }

void fRenderWaterSurface::Advance()
{
    m_time += kFrameStep;
    for (WaterScrollLayer& k : scroll)
    {
        // Speed is divided by the layer's scale, matching the 1 / scale factor WriteGlobals gives
        // the shader. With speed 1, scale 2 and angle 0, v is 0.5 and offsetX drops by 0.5 / 60 =
        // 0.00833 a frame, so 0 wraps to 0.99167.
        const float v = k.speed / k.scale;
        const float radians = k.angle * kWaterPi / 180.0f;
        k.offsetX = WaterFrac(k.offsetX - std::cos(radians) * v / 60.0f);
        k.offsetY = WaterFrac(k.offsetY - std::sin(radians) * v / 60.0f);
        // frac of a value just below an integer can round up to 1 in float.
        if (k.offsetX >= 1.0f)
            k.offsetX = 0.0f;
        if (k.offsetY >= 1.0f)
            k.offsetY = 0.0f;
    }
    Update(m_time);
}

void fRenderWaterSurface::Update(float time)
{
    if (m_renderer)
    {
        m_renderer->SetSettings(meshSettings);
        // SetSettings returns early when the mesh shape is unchanged, and position is not part of
        // the shape. A surface that merely moved reaches the renderer through this call alone.
        m_renderer->SetPosition(meshSettings.position);
    }
    if (m_simulator)
    {
        // Copied on every update, so edits to the public simulation member reach the simulator
        // without rebuilding it.
        WaterSimulatorParameters& p = m_simulator->Parameters();
        p.dimension = simulation.dimension;
        p.patchLength = simulation.patchLength;
        p.timeScale = simulation.timeScale;
        p.waveAmplitude = simulation.waveAmplitude;
        std::memcpy(p.windDirection, simulation.windDirection, sizeof(p.windDirection));
        p.windSpeed = simulation.windSpeed;
        p.windDependency = simulation.windDependency;
        p.choppyScale = simulation.choppyScale;
        p.device = simulation.device;
        p.deviceContext = simulation.deviceContext;
        p.time = time;
        p.runOnDevice = drawsMaps;
        m_simulator->Update();
    }
    ++m_updates;
}

void fRenderWaterSurface::FindGlobals(f3dxEffect* globals)
{
    // Remembered so that WriteGlobals can tell when the handles belong to another set, and so that
    // Release knows where to clear the textures. Null handles are skipped in both.
    m_globalsFound = globals;
    for (size_t i = 0; i < kValueCount; ++i)
        m_handles[i] = globals->FindParameter(kGlobalEntries[i].name, true);
    for (size_t i = 0; i < sizeof(kTextureNames) / sizeof(kTextureNames[0]); ++i)
        m_handles[kValueCount + i] = globals->FindParameter(kTextureNames[i], true);
}

// Inside the rectangle dx and dz are 0 and only the height counts. For a 100 by 100 area at the
// origin and c = (80, 40, 0), dx = 80 - 50 = 30, dz = 0 and dy = 40, so the distance is 50.
float fRenderWaterSurface::DistanceTo(const float c[3]) const
{
    const float* p = meshSettings.position;
    const float hx = meshSettings.areaSizeX * 0.5f, hz = meshSettings.areaSizeZ * 0.5f;
    const float dx = std::max(std::fabs(c[0] - p[0]) - hx, 0.0f);
    const float dz = std::max(std::fabs(c[2] - p[2]) - hz, 0.0f);
    const float dy = c[1] - p[1];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool fRenderWaterSurface::SimulatedFrom(const float c[3]) const
{
    // With the default values the limit is 150 + 100 = 250, and a camera exactly at 250 still
    // counts.
    return DistanceTo(c) <= m_globals.simEndDist + m_globals.simBlendWidth;
}

void fRenderWaterSurface::WriteGlobals(f3dxEffect* globals)
{
    // m_globals is refreshed before the null check below, so Globals() is current even when there
    // is no set to write to.
    WaterSurfaceGlobals& g = m_globals;
    const float t = m_time;
    const float* w = simulation.windDirection;
    for (int k = 0; k < 2; ++k)
    {
        g.seaUVScaleOffsets[4 * k + 0] = 1.0f / scroll[k].scale;
        g.seaUVScaleOffsets[4 * k + 1] = 1.0f / scroll[k].scale;
        g.seaUVScaleOffsets[4 * k + 2] = scroll[k].offsetX;
        g.seaUVScaleOffsets[4 * k + 3] = scroll[k].offsetY;
    }
    for (int k = 0; k < 4; ++k)
    {
        // Computed from the total time, not accumulated like the scroll offsets, so it is not
        // wrapped. At t = 10 with speed 0.02 and a wind x of 1 the offset is -0.2.
        g.perlinMovement[k][0] = -t * kPerlinSpeeds[k] * w[0];
        g.perlinMovement[k][1] = -t * kPerlinSpeeds[k] * w[1];
    }
    g.seaFoamUVScroll[0] = -t * kFoamScrollSpeed * w[0];
    g.seaFoamUVScroll[1] = -t * kFoamScrollSpeed * w[1];
    g.seaStaticMeshStart = m_renderer ? m_renderer->StaticMeshStart() : 0.0f;
    g.waveHeightAndVel[0] = meshSettings.waveVector[0];
    g.waveHeightAndVel[1] = meshSettings.waveVector[1];
    if (!globals)
        return;
    // Handles are valid for one set only; writing through those of a previous set would address
    // the wrong parameters.
    if (globals != m_globalsFound)
        FindGlobals(globals);
    for (size_t i = 0; i < kValueCount; ++i)
        if (const f3dxEffectParam* h = m_handles[i])
        {
            // For arrays the byte count below is the smaller of the table's size and the
            // parameter's own, so neither the source member nor the parameter is overrun.
            const uint8_t* value = reinterpret_cast<const uint8_t*>(&g) + kGlobalEntries[i].offset;
            // An array's elements lie as the table holds them; a single value goes row by row.
            if (h->count > 1)
                globals->SetRawBytes(h, 0, value, std::min(kGlobalEntries[i].bytes, uint32_t(h->count) * h->elementSize));
            else
                globals->SetRawValue(h, value);
        }
    f3dTexture* displacement = m_simulator ? m_simulator->DisplacementMap() : nullptr;
    f3dTexture* gradient = m_simulator ? m_simulator->GradientMap() : nullptr;
    if (!displacement || !gradient)
        return;
    // The order must match kTextureNames. A missing noise texture skips its two slots while the
    // simulator's maps are still bound.
    f3dTexture* const maps[5] = {gradient, m_noise, displacement, displacement, m_noise};
    for (uint32_t i = 0; i < 5; ++i)
        if (maps[i] && m_handles[kValueCount + i])
        {
            void* const objects[1] = {maps[i]};
            globals->SetResources(m_handles[kValueCount + i], objects, 1);
        }
}

fRenderWaterNode::~fRenderWaterNode()
{
    for (fRenderWaterSurface* s : m_surfaces)
    {
        // Release has to come before delete: afterwards the surface no longer holds its simulator,
        // and m_releases, a member, outlives this loop.
        s->Release(&m_releases);
        delete s;
    }
    if (m_noise)
        m_noise->Release();
}

void fRenderWaterNode::SetGlobals(f3dDevice* device, f3dxEffect* globals)
{
    // Stored before the device comparison, so a new set is taken even when the device stays the
    // same.
    m_globals = globals;
    if (device == m_device)
        return;
    m_device = device;
    if (m_noise)
        m_noise->Release(), m_noise = nullptr;
    if (!device)
        return;
    std::vector<float> texels;
    WaterNoiseTexels(&texels);
    // A texel is four floats, 16 bytes; the second value is the size of one row and the third that
    // of the whole image.
    const f3dTextureInitData init = {texels.data(), kWaterNoiseSide * 16, kWaterNoiseSide * kWaterNoiseSide * 16};
    constexpr uint8_t kNoiseFormat = 1;  // R32G32B32A32f
    m_noise = device->CreateTexture2D(kNoiseFormat, kWaterNoiseSide, kWaterNoiseSide, 1, kf3dTexture_ShaderResource, 0, 1, &init);
    for (fRenderWaterSurface* s : m_surfaces)
        s->SetNoise(m_noise);
}

fRenderWaterSurface* fRenderWaterNode::CreateSurface(uint32_t mode, void* renderSide, const void* lightBindings)
{
    // The surface takes the device known at this moment, so SetGlobals belongs before the first
    // surface is created.
    auto* s = new (std::nothrow) fRenderWaterSurface(m_device, mode, renderSide, lightBindings);
    if (!s)
        return nullptr;
    s->SetNoise(m_noise);
    m_surfaces.PushBack(s);
    return s;
}

void fRenderWaterNode::DestroySurface(fRenderWaterSurface* surface)
{
    // Until the pointer is found in the list it is only compared, not dereferenced, so an unknown
    // surface is left untouched. The flag also keeps release and delete to one time when the list
    // holds duplicates.
    bool held = false;
    for (uint64_t i = 0; i < m_surfaces.Count();)
        if (m_surfaces[i] == surface)
        {
            // The index stays put because the next entry slides into this slot. Removing A from
            // [A, B, A, C] gives [B, A, C], then [B, C].
            m_surfaces.Erase(m_surfaces.Data() + i, m_surfaces.Data() + i + 1);
            held = true;
        }
        else
            ++i;
    if (!held)
        return;
    surface->Release(&m_releases);
    delete surface;
}

void fRenderWaterNode::Execute(fRenderContext*)
{
    uint64_t gpuUpdates = 0;
    for (fRenderWaterSurface* s : m_surfaces)
    {
        s->Advance();
        // The surfaces write to the same set, so a later one overwrites the values of those before
        // it.
        s->WriteGlobals(m_globals);
        gpuUpdates += s->Simulator() && s->Simulator()->GpuReady() && s->drawsMaps ? 1 : 0;
    }
    // Relaxed order is enough for independent counters, but a reader on another thread may see
    // values from two different frames side by side.
    publishedGpuUpdates.fetch_add(gpuUpdates, std::memory_order_relaxed);
    // A slot without a surface is set to 0, so the time of a destroyed surface does not linger.
    for (uint32_t i = 0; i < 2; ++i)
        publishedTimes[i].store(i < m_surfaces.Count() ? m_surfaces[i]->Time() : 0.0f, std::memory_order_relaxed);
    publishedSurfaces.store(uint32_t(m_surfaces.Count()), std::memory_order_relaxed);
    ++executions;
    publishedFrames.store(executions, std::memory_order_relaxed);
}
