// The clouds node: parameters, the four constant blocks, the cloud images' sizes, the temporal
// offset table and the frame order around the simulation.
#include "render/post/Clouds/fRenderCloudsNode.h"

#include "kestro/src/core/time/fRandom.h"
#include "render/atmosphere/AtmosphericsPassConstants.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dCachedState.h"
#include "render/device/f3dComputeState.h"
#include "render/device/f3dDevice.h"
#include "render/post/PostEffectShaders.h"
#include "render/post/PostPasses.h"
#include "render/views/frCamera.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace
{
using CloudAtmosphere = fRenderAtmosphericsParameters;

constexpr float kCloudRayLength = 5000.0f;

// p (row vector) through m, divided by w.
void CloudProject(const fMatrix44& m, const float p[4], float out[4])
{
    for (uint32_t c = 0; c < 4; ++c)
        out[c] = p[0] * m.row[0].f[c] + p[1] * m.row[1].f[c] + p[2] * m.row[2].f[c] + p[3] * m.row[3].f[c];
    // The divisor is copied before the loop because the loop also overwrites out[3], which ends as
    // 1. With w = 2, a point (4, 6, 2, 2) becomes (2, 3, 1, 1); with w = 0 the undivided values
    // are kept.
    const float w = out[3];
    for (uint32_t c = 0; c < 4 && w != 0.0f; ++c)
        out[c] /= w;
}

// Swaps rows and columns while flattening: out[1] takes row 1's first element and out[4] takes row
// 0's second.
void CloudTranspose(const fMatrix44& m, float out[16])
{
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c)
            out[4 * r + c] = m.row[c].f[r];
}

float CloudRcp(float v) { return 1.0f / v; }
}  // namespace

// Slots 0 to 4 of targetNames belong to the simulator, which gets the array itself, and slots 5 to
// 10 to the stages. RegisterParameters is called with its class name, since a virtual call in a
// constructor cannot reach a further override. The three simulation shaders pass to the simulator,
// so the destructor does not release them here.
fRenderCloudsNode::fRenderCloudsNode(fRenderPipeline* pipeline, fRenderTargetPool* pool, const frCamera* camera,
                                     const SceneLightQuery* lights, fRenderAtmosphericsNode* atmospherics)
    : PostEffectNode(pipeline, pool, kParameterCount, kTargetCount, 2), m_camera(camera), m_root(atmospherics)
{
    m_lights.SetQuery(lights);
    fRenderCloudsNode::RegisterParameters();
    m_shared = CreateConstantBuffer(sizeof(SharedCloudData));
    m_common = CreateConstantBuffer(sizeof(CommonCloudData));
    m_matrices = CreateConstantBuffer(sizeof(CloudMatrixBuffer));
    m_temporal = CreateConstantBuffer(sizeof(CloudTemporalState));
    const PostShaderCode supply = GetPostShaderCode(PostShader::kCloudSupply);
    const PostShaderCode phase = GetPostShaderCode(PostShader::kCloudPhase);
    const PostShaderCode cells = GetPostShaderCode(PostShader::kCloudCellRandom);
    m_simulator = std::make_unique<fRenderCloudSimulator>(device, targetNames, CreateComputeShader(supply.code, supply.size),
                                                          CreateComputeShader(phase.code, phase.size),
                                                          CreateComputeShader(cells.code, cells.size));
    m_wrapSampler = PostCreateLinearWrap(device);
    // The full-size march's two shaders are made when that mode is first asked for.
    const PostShader stages[5] = {PostShader::kCloudRayMarch, PostShader::kCloudColorize, PostShader::kCloudTemporal,
                                  PostShader::kCloudComposite, PostShader::kBlur};
    // The order of the list must match CloudStageShader in the stages' file, because RunStages
    // picks each shader by that enum's value. Slots 5 and 6 stay null until SetFullSizeMarch fills
    // them.
    for (uint32_t i = 0; i < 5; ++i)
    {
        const PostShaderCode code = GetPostShaderCode(stages[i]);
        m_stageShaders[i] = CreateComputeShader(code.code, code.size);
    }
    // Four floats: the output's width and height and their reciprocals, which RunStages writes
    // before the composite.
    m_compositeConstants = CreateConstantBuffer(16);
}

// The targets are detached first because DetachTargets still calls the simulator to remove its
// cell samples; resetting the simulator earlier would leave that call a null pointer.
fRenderCloudsNode::~fRenderCloudsNode()
{
    fRenderCloudsNode::DetachTargets();
    m_simulator.reset();
    for (GpuShader*& shader : m_stageShaders)
        GpuSafeRelease(shader);
    for (f3dBuffer* b : {m_shared, m_common, m_matrices, m_temporal, m_compositeConstants})
        if (b)
            b->Release();
    if (m_wrapSampler)
        m_wrapSampler->Release();
}

// Fills the parameter slots, whose indices are the Parameter enum's values. The Build functions,
// EllipsoidSettings and the size getters look the values up by slot at each use, so a change to a
// plain number needs no handling in OnParameterChanged.
void fRenderCloudsNode::RegisterParameters()
{
    auto f = [this](uint32_t slot, const char* name, float value, float minimum, float maximum) {
        RegisterParameter(slot, new fRenderParameterFloat(name, value, minimum, maximum, true));
    };
    f(kAltitude, "View.Clouds.Altitude", 50.0f, 0.0f, 5000.0f);
    f(kLowerDensity, "View.Clouds.LowerDensity", 1.0f, 0.0f, 10000.0f);
    f(kUpperDensity, "View.Clouds.UpperDensity", 1.0f, 0.0f, 10000.0f);
    f(kMinDensityScale, "View.Clouds.MinDensityScale", 0.0f, 0.0f, 1.0f);
    f(kMaxDensityScale, "View.Clouds.MaxDensityScale", 1.0f, 0.0f, 1.0f);
    f(kWindSpeed, "View.Clouds.WindSpeed", 0.001f, 0.00001f, 50.0f);
    f(kTemporalBlendFactor, "View.Clouds.TemporalBlendFactor", 0.1f, 0.01f, 1.0f);
    // The default stands above the range, which only guides editors.
    f(kAmbientStrength, "View.Clouds.AmbientStrength", 1000.0f, 0.0f, 100.0f);
    f(kMinAmbientScale, "View.Clouds.MinAmbientScale", 0.0f, 0.0f, 1.0f);
    f(kMaxAmbientScale, "View.Clouds.MaxAmbientScale", 1.0f, 0.0f, 1.0f);
    // The range guides editors only, so BuildSharedConstants caps the value again at
    // kMaxLightSamples, also 32.
    RegisterParameter(kLightSampleCount, new fRenderParameterUInt("View.Clouds.LightSampleCount", 4u, 1u, 32u, true));
    f(kNoiseTiling, "View.Clouds.Noise.Tiling", 32.0f, 0.01f, 1024.0f);
    f(kNoiseStrength, "View.Clouds.Noise.Strength", 0.7f, 0.0f, 1.0f);
    // One count per octave of the cellular noise; NoiseCubeCounts holds each to 1 to 9 when it is
    // read.
    const uint32_t cubes[4] = {8, 4, 3, 2};
    RegisterParameter(kNoiseCubeCount, new fRenderParameterUIntArray("View.Clouds.Noise.CubeCount", cubes, 4, 1u, 9u, true));
    const uint32_t noise[3] = {32, 32, 32};
    RegisterParameter(kNoiseResolution, new fRenderParameterUIntArray("View.Clouds.Noise.Resolution", noise, 3, 1u, 256u, true));
    // The default grid has 256 * 32 * 256 = 2,097,152 cells, so doubling each axis means eight
    // times the cells.
    const uint32_t grid[3] = {256, 32, 256};
    RegisterParameter(kResolution, new fRenderParameterUIntArray("View.Clouds.Resolution", grid, 3, 8u, 1024u, true));
    const float size[3] = {500.0f, 100.0f, 500.0f};
    RegisterParameter(kSize, new fRenderParameterFloatArray("View.Clouds.Size", size, 3, 1.0f, 10000.0f, true));
    RegisterParameter(kEllipsoidCount, new fRenderParameterUInt("View.Clouds.Ellipsoids.Count", 256u, 1u, 256u, true));
    f(kEllipsoidMinRadius, "View.Clouds.Ellipsoids.MinRadius", 0.05f, 0.01f, 1.0f);
    f(kEllipsoidMaxRadius, "View.Clouds.Ellipsoids.MaxRadius", 0.1f, 0.01f, 1.0f);
    f(kEllipsoidMinGrowSpeed, "View.Clouds.Ellipsoids.MinGrowSpeed", 2.0f, 0.0f, 20.0f);
    f(kEllipsoidMaxGrowSpeed, "View.Clouds.Ellipsoids.MaxGrowSpeed", 7.0f, 0.0f, 20.0f);
    f(kEllipsoidInnerSize, "View.Clouds.Ellipsoids.InnerSize", 0.5f, 0.0f, 0.70710677f);
    f(kEllipsoidOuterSize, "View.Clouds.Ellipsoids.OuterSize", 0.6f, 0.0f, 0.70710677f);
}

// Reads the parameter afresh at each call. A parameter of another type, a missing one or a missing
// component gives 0 for that axis.
void fRenderCloudsNode::GridResolution(uint32_t out[3]) const
{
    const auto* p = dynamic_cast<const fRenderParameterUIntArray*>(FindParameter(kResolution));
    for (uint32_t i = 0; i < 3; ++i)
        out[i] = p && i < p->GetCount() ? p->Get(i) : 0u;
}

// Only the sizes that need a volume rebuilt are handled here. A change made while the level is 0
// or the targets are detached needs no action, since AttachTargets reads the parameters again when
// it declares the volumes.
void fRenderCloudsNode::OnParameterChanged(fRenderParameter& parameter)
{
    if (level == 0 || !m_attached)
        return;
    if (parameter.GetName() == GetSlot(kResolution))
    {
        uint32_t grid[3];
        GridResolution(grid);
        // The new grid starts empty, but the simulator keeps its place in the four-frame cycle.
        m_simulator->Resize(targetPool, grid);
    }
    else if (parameter.GetName() == GetSlot(kNoiseResolution) || parameter.GetName() == GetSlot(kNoiseCubeCount))
    {
        // A change of the cube counts takes this path too: the volume's size is then the same, and
        // it is the flag below that matters.
        uint32_t size[3];
        NoiseSize(size);
        if (targetPool)
            targetPool->ResizeVolumeTarget(targetNames[kRayMarchNoise], size[0], size[1], size[2]);
        // The build waits for the next RunStages, so several changes between two frames cost one
        // build.
        m_rebuildNoise = true;
    }
}

// Elapsed time after the pipeline's time scale: 0.016 at a scale of 0.5 gives 0.008, and a scale
// of 0 gives the ellipsoids and the automaton no time. Without a pipeline it is 0.
float fRenderCloudsNode::FrameTime() const { return pipeline ? pipeline->DeltaTime() * pipeline->TimeScale() : 0.0f; }

// Must run before BuildTemporalOffsets and the stage targets' declaration or resize, which all
// take their sizes from m_size.
void fRenderCloudsNode::UpdateImageSize()
{
    ResolveTargets();
    m_size = CloudImageSize::For(level, width, height);
}

// Makes four offsets of half a pixel either way on each axis, shuffles them and uploads them. The
// buffer is immutable, so a new size needs a new buffer instead of a write into the old one.
void fRenderCloudsNode::BuildTemporalOffsets()
{
    if (m_offsetTable)
        m_offsetTable->Release();
    m_offsetTable = nullptr;
    const float w = float(m_size.full[0]), h = float(m_size.full[1]);
    for (uint32_t j = 0; j < 2; ++j)
        for (uint32_t i = 0; i < 2; ++i)
        {
            // An image 1000 pixels wide gives -0.0005 for i = 0 and +0.0005 for i = 1. An empty
            // axis gives 0 instead of a division by zero.
            m_temporalOffsets[2 * j + i][0] = w > 0.0f ? (float(i) - 0.5f) / w : 0.0f;
            m_temporalOffsets[2 * j + i][1] = h > 0.0f ? (float(j) - 0.5f) / h : 0.0f;
        }
    for (uint32_t k = 0; k < 3; ++k)
    {
        // A Fisher-Yates shuffle: entry 0 swaps with one of 0 to 3, entry 1 with one of 1 to 3,
        // entry 2 with 2 or 3. Both coordinates use the same partner, so a pair stays together and
        // the four offsets remain distinct.
        const uint32_t other = k + uint32_t(fRandom64() % (4 - k));
        std::swap(m_temporalOffsets[k][0], m_temporalOffsets[other][0]);
        std::swap(m_temporalOffsets[k][1], m_temporalOffsets[other][1]);
    }
    // Four elements of 8 bytes, two floats each. Without a device the table stays null and
    // RunStages returns false.
    if (device)
        m_offsetTable = device->CreateBuffer(0, 4, kf3dBuffer_Structured | kf3dBuffer_Immutable, 8, m_temporalOffsets);
}

// The image size comes first because the offsets and the stage targets depend on it. m_attached is
// set last: it lets OnParameterChanged, ResizeStageTargets and SetFullSizeMarch touch targets that
// exist by then.
void fRenderCloudsNode::AttachTargets()
{
    UpdateImageSize();
    BuildTemporalOffsets();
    uint32_t grid[3];
    GridResolution(grid);
    m_simulator->DeclareTargets(targetPool, grid);
    DeclareStageTargets();
    m_attached = true;
}

// The automaton's grid is left alone, since its size comes from a parameter and not from the view;
// its cells survive a change of window size.
void fRenderCloudsNode::ResizeTargets()
{
    UpdateImageSize();
    BuildTemporalOffsets();
    ResizeStageTargets();
}

// Pointers are nulled after their release, so the destructor can run this again after an earlier
// detach without releasing anything twice.
void fRenderCloudsNode::DetachTargets()
{
    InvalidateTargets();
    SetFlagBits(fRenderNode::kReleased);
    colourInput = depthInput = nullptr;
    pair = nullptr;
    if (m_offsetTable)
        m_offsetTable->Release();
    m_offsetTable = nullptr;
    ReleaseStageBuffers();
    // Covers all eleven names, the simulator's five included; its RemoveTargets below then takes
    // out only the cells' random samples.
    for (uint32_t t = 0; t < kTargetCount; ++t)
        RemoveTarget(targetNames[t]);
    m_simulator->RemoveTargets(targetPool);
    m_attached = false;
}

void fRenderCloudsNode::Prepare(fRenderContext*)
{
    // Last frame's matrices are saved before the new ones replace them; in the other order both
    // pairs would be equal and the previous view lost. Without a camera all four stay the
    // identity.
    m_prevViewProj = m_viewProj;
    m_prevViewProjInv = m_viewProjInv;
    if (!m_camera)
        return;
    if (m_camera->DirtyFlags & frCamera::DirtyViewProjection)
    {
        // The view owns its camera; an out-of-date product is made on a copy.
        frCamera current(*m_camera);
        current.UpdateViewProjection();
        m_viewProj = current.ViewProjection;
    }
    else
        m_viewProj = m_camera->ViewProjection;
    fMatrix44::Inverse(m_viewProjInv, m_viewProj);
}

// Gathers the node's parameters, the atmosphere's, the camera's corner rays and up to two lights.
// The block starts zeroed, so whatever a missing light or atmosphere would fill stays 0.
SharedCloudData fRenderCloudsNode::BuildSharedConstants() const
{
    SharedCloudData k = {};
    const CloudAtmosphere* p = m_root ? &m_root->Parameters() : nullptr;
    auto P = [p](uint32_t i) { return p ? p->Float(i) : 0.0f; };
    uint32_t grid[3];
    GridResolution(grid);
    for (uint32_t i = 0; i < 3; ++i)
    {
        k.cloudSize[i] = FloatArrayAt(kSize, i);
        k.cloudDataSize[i] = grid[i];
        // A cell's side as a fraction of the box, not in world units: 256 cells give 0.00390625
        // and 32 give 0.03125.
        k.cellSize[i] = CloudRcp(float(grid[i]));
    }
    // Three similar names meet here: altitudeOffset is the atmosphere's altitude for clouds,
    // altitude is this node's own parameter, and the atmosphere's kAltitudeOffset goes to
    // cameraOffset.
    k.altitudeOffset = P(CloudAtmosphere::kCloudsAltitude);
    k.altitude = FloatAt(kAltitude);
    // Every ray-march thread runs this many light samples: a huge value would hang the device.
    k.lightSampleCount = std::min(UIntAt(kLightSampleCount), kMaxLightSamples);
    k.sampleCount = kSliceCount;
    k.cameraOffset = P(CloudAtmosphere::kAltitudeOffset);
    k.heightScaleRayleighRcp[0] = CloudRcp(P(CloudAtmosphere::kRayleighScaleHeight0));
    k.heightScaleRayleighRcp[1] = CloudRcp(P(CloudAtmosphere::kRayleighScaleHeight1));
    k.heightScaleMieRcp[0] = CloudRcp(P(CloudAtmosphere::kMieScaleHeight0));
    k.heightScaleMieRcp[1] = CloudRcp(P(CloudAtmosphere::kMieScaleHeight1));
    const float mie = P(CloudAtmosphere::kMieBeta);
    k.betaMie[0] = k.betaMie[1] = k.betaMie[2] = mie;
    k.betaMieExt = mie * P(CloudAtmosphere::kMieExtinctionScale);
    if (p)
    {
        const fRenderParameterVec4 rayleigh = p->Vector(CloudAtmosphere::kRayleighBeta);
        k.betaRayleigh[0] = rayleigh.x, k.betaRayleigh[1] = rayleigh.y, k.betaRayleigh[2] = rayleigh.z;
        for (uint32_t i = 0; i < 2; ++i)
        {
            k.phaseSchlickK1[i] = p->GetPhaseK(i);
            k.phaseSchlickK2[i] = p->GetPhaseK2(i);
        }
        float table[2];
        AtmosphericsTableData(*p, table);
        // The four entries have two sources: 2 and 3 hold the table's data, while 0 and 1 are
        // filled per light further down.
        k.atmosphericLutData[2] = table[0];
        k.atmosphericLutData[3] = table[1];
    }
    k.planetRadius = P(CloudAtmosphere::kRadiusPlanet);

    // The corners' near points and unit rays; depth 1 is the near plane, 0 the far one.
    static const float kCorners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    // Must stay in the order of kCorners: left bottom, left top, right bottom, right top.
    float* rays[4] = {k.worldRayLeftBottom, k.worldRayLeftTop, k.worldRayRightBottom, k.worldRayRightTop};
    for (uint32_t c = 0; c < 4; ++c)
    {
        const float nearPoint[4] = {kCorners[c][0], kCorners[c][1], 1.0f, 1.0f};
        const float farPoint[4] = {kCorners[c][0], kCorners[c][1], 0.0f, 1.0f};
        float a[4], b[4];
        // The inverse matrix takes the corner from clip space back to the world, so these values
        // are only as current as the last Prepare.
        CloudProject(m_viewProjInv, nearPoint, a);
        CloudProject(m_viewProjInv, farPoint, b);
        std::memcpy(k.worldCoord[c], a, sizeof a);
        const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // A difference of (0, 3, 4) has length 5 and gives (0, 0.6, 0.8). A zero length gives
        // values that are not finite here; the test below rejects them and the ray falls back to
        // (0, 0, 1).
        const float n[3] = {d[0] / length, d[1] / length, d[2] / length};
        if (length > 0.0f && std::isfinite(n[0]) && std::isfinite(n[1]) && std::isfinite(n[2]))
            std::memcpy(rays[c], n, sizeof n);
        else
            rays[c][0] = rays[c][1] = 0.0f, rays[c][2] = 1.0f;
    }

    const uint32_t lights = m_lights.GetLightCount();
    k.lightCount = lights;
    const float strength = FloatAt(kAmbientStrength);
    float* directions[2] = {k.lightDirection0, k.lightDirection1};
    float* colours[2] = {k.lightColour0, k.lightColour1};
    float* ambients[2] = {k.ambientColour0, k.ambientColour1};
    // The block has room for two lights. A slot whose light is null is skipped and keeps its
    // zeros, and the other slot is not moved.
    for (uint32_t i = 0; i < 2 && i < lights; ++i)
    {
        const fRenderAtmosphericsLight* light = m_lights.GetLight(i);
        if (!light)
            continue;
        float d[4], colour[4];
        light->GetDirection(d);
        // Grows as the direction's y falls: y = 0.2 or more gives 0, y = -0.5 gives 0.7 and y =
        // -0.8 or less gives 1. The table coordinate stored below is the complement, 0.3 for y =
        // -0.5.
        const float horizon = std::clamp(0.2f - d[1], 0.0f, 1.0f);
        light->GetColour(horizon, colour);
        std::memcpy(directions[i], d, 12);
        std::memcpy(colours[i], colour, 16);
        if (p)
        {
            const fRenderParameterVec4 ambient = p->Vector(i == 0 ? CloudAtmosphere::kAmbientScatterColour0
                                                                   : CloudAtmosphere::kAmbientScatterColour1);
            ambients[i][0] = strength * ambient.x, ambients[i][1] = strength * ambient.y, ambients[i][2] = strength * ambient.z;
        }
        k.atmosphericLutData[i] = 1.0f - horizon;
    }
    k.lowerDensity = FloatAt(kLowerDensity);
    k.upperDensity = FloatAt(kUpperDensity);
    // Taken before this frame's Step, so the weight belongs to the step count the previous frame
    // left. A held automaton keeps its count and therefore its weight.
    k.blendWeight = CloudBlendWeight(m_simulator->StepCounter());
    k.rayLength = kCloudRayLength;
    return k;
}

CommonCloudData fRenderCloudsNode::BuildCommonConstants() const
{
    CommonCloudData k = {};
    for (uint32_t i = 0; i < 2; ++i)
    {
        // full is the whole cloud image and marched the part of its pixels marched in one frame;
        // neither is the view's own size, which only the composite uses.
        k.viewDataSize[i] = float(m_size.full[i]);
        k.viewDataSizeRcp[i] = CloudRcp(k.viewDataSize[i]);
        k.temporalViewDataSize[i] = float(m_size.marched[i]);
        k.temporalViewDataSizeRcp[i] = CloudRcp(k.temporalViewDataSize[i]);
    }
    k.minAmbientScale = FloatAt(kMinAmbientScale);
    k.maxAmbientScale = FloatAt(kMaxAmbientScale);
    k.minDensityScale = FloatAt(kMinDensityScale);
    // Equal scales leave no range of densities: every density is 0 rather than infinite.
    const float range = FloatAt(kMaxDensityScale) - k.minDensityScale;
    // Scales of 0.25 and 0.75 give 1 / 0.5 = 2.
    k.densityScaleRcp = range != 0.0f ? 1.0f / range : 0.0f;
    k.temporalBlendFactor = FloatAt(kTemporalBlendFactor);
    // Holds the count to the set's capacity whatever the parameter says, as its range does not
    // limit it.
    k.ellipsoidCount = std::min(UIntAt(kEllipsoidCount), fRenderCloudEllipsoidSet::kCapacity);
    k.noiseTiling = FloatAt(kNoiseTiling);
    // Stored inverted: the default strength of 0.7 is written as 0.3.
    k.noiseStrength = 1.0f - FloatAt(kNoiseStrength);
    return k;
}

// Pairs this frame's matrices with those Prepare saved from the frame before, each transposed for
// the constant block.
CloudMatrixBuffer fRenderCloudsNode::BuildMatrices() const
{
    CloudMatrixBuffer k;
    CloudTranspose(m_viewProj, k.viewProj);
    CloudTranspose(m_viewProjInv, k.viewProjInv);
    CloudTranspose(m_prevViewProj, k.prevViewProj);
    CloudTranspose(m_prevViewProjInv, k.prevViewProjInv);
    return k;
}

CloudTemporalState fRenderCloudsNode::BuildTemporalState() const
{
    // The phase's low bit is x and its high bit y in a block of 2 by 2 pixels: phases 0 to 3 give
    // (0,0), (1,0), (0,1) and (1,1). Four frames thus visit each place in the block once.
    return CloudTemporalState{{m_phase & 1, m_phase >> 1}, {2, 2}};
}

// Called from both Execute and Skip, which is how the block stays current for its other readers
// while the clouds are off.
void fRenderCloudsNode::WriteSharedConstants()
{
    const SharedCloudData k = BuildSharedConstants();
    WriteConstants(m_shared, &k, sizeof k);
    m_sharedReady = true;
}

// Collects the settings anew for each update. Without an atmosphere the wind keeps the structure's
// own default.
CloudEllipsoidSettings fRenderCloudsNode::EllipsoidSettings() const
{
    CloudEllipsoidSettings s;
    s.count = UIntAt(kEllipsoidCount);
    s.minRadius = FloatAt(kEllipsoidMinRadius);
    s.maxRadius = FloatAt(kEllipsoidMaxRadius);
    s.minGrowSpeed = FloatAt(kEllipsoidMinGrowSpeed);
    s.maxGrowSpeed = FloatAt(kEllipsoidMaxGrowSpeed);
    s.innerSize = FloatAt(kEllipsoidInnerSize);
    s.outerSize = FloatAt(kEllipsoidOuterSize);
    s.windSpeed = FloatAt(kWindSpeed);
    if (m_root)
    {
        const fRenderParameterVec4 wind = m_root->Parameters().Vector(CloudAtmosphere::kWindDirection);
        s.wind[0] = wind.x, s.wind[1] = wind.y, s.wind[2] = wind.z;
    }
    return s;
}

// Writes the blocks, moves the ellipsoids, steps the automaton and then renders, in that order:
// the step reads the ellipsoids, and the ray march reads the volumes the step leaves.
void fRenderCloudsNode::Execute(fRenderContext* context)
{
    const CloudMatrixBuffer matrices = BuildMatrices();
    WriteConstants(m_matrices, &matrices, sizeof matrices);
    WriteSharedConstants();
    const CommonCloudData common = BuildCommonConstants();
    WriteConstants(m_common, &common, sizeof common);
    const CloudTemporalState temporal = BuildTemporalState();
    WriteConstants(m_temporal, &temporal, sizeof temporal);
    // The first frame only fills the blocks: the image passes through unchanged.
    if (m_skipFirstFrame)
    {
        // Returning here also leaves the phase, the automaton and framesRun untouched, so the
        // four-frame pattern starts with the second frame.
        m_skipFirstFrame = false;
        return;
    }
    f3dComputeState* state = BeginCompute(context);
    const float t = FrameTime();
    // A held automaton still needs an ellipsoid buffer, since RunStages refuses to run without
    // one. It is then made once with a time of 0, and later frames skip the update.
    if (!m_automatonHeld || !m_ellipsoids.Buffer())
    {
        m_ellipsoids.Update(m_automatonHeld ? 0.0f : t, EllipsoidSettings());
        m_ellipsoids.Upload(device);
    }
    CloudPassBindings bindings;
    bindings.constants[0] = m_shared;
    bindings.constants[1] = m_common;
    bindings.constants[2] = m_matrices;
    bindings.constants[3] = m_temporal;
    bindings.ellipsoids = m_ellipsoids.Buffer();
    bindings.wrapSampler = m_wrapSampler;
    if (!m_automatonHeld)
        m_simulator->Step(targetPool, state, bindings, t);
    const bool composited = RunStages(state);
    // RunStages nulls its slots after the last dispatch without a flush of its own, so this one
    // covers them.
    if (state)
        state->Flush();
    EndCompute(state);
    // Relaxed order is enough: each value is a count on its own, and no other data is published
    // through it.
    publishedSteps.store(m_simulator->CompletedSteps(), std::memory_order_relaxed);
    publishedEllipsoids.store(m_ellipsoids.ActiveCount(), std::memory_order_relaxed);
    ++framesRun;
    // Moves on after the temporal block and the passes have used the old value, and also when
    // nothing was composited.
    m_phase = (m_phase + 1) % 4;
    // Without the composite (no shaders, inputs or tables) the image passes unchanged.
    if (composited)
        SwapPair();
}
