// The clouds' automaton on the GPU: four state volumes of packed cells ("Clouds_Simulator_Data",
// "..._PreviousData", "..._StepRandomData", "..._StepData") and a static random volume. One step
// takes four frames: two supply passes over the lower and upper half of the grid along z, then
// two phase passes; the fourth frame rotates the states, so PreviousData holds the newest state
// and Data the one before it. Render thread only.
#pragma once

#include "kestro/src/core/symbols/SymbolHandle.h"

#include <cstdint>

class f3dBuffer;
class f3dComputeState;
class f3dDevice;
class f3dSamplerState;
class fRenderTargetPool;
class GpuShader;

// The grid's cells per axis, the state volumes' packed width and the random volume's size.
struct CloudGridSize
{
    uint32_t x = 0, y = 0, z = 0;
    uint32_t packedX = 0;
    uint32_t random[3] = {0, 0, 0};

    static CloudGridSize From(const uint32_t resolution[3]);
};

// One Step's work: the cell offset, which pass, its groups and whether the states rotate after it.
struct CloudStepPlan
{
    uint32_t cellOffset[3] = {0, 0, 0};
    bool phasePass = false;
    uint32_t groups[3] = {1, 1, 1};
    bool rotate = false;
};

// What a pass binds besides its targets: the node's four constant blocks, the ellipsoids and the
// wrapping sampler of the random volume.
struct CloudPassBindings
{
    f3dBuffer* constants[4] = {};
    f3dBuffer* ellipsoids = nullptr;
    f3dSamplerState* wrapSampler = nullptr;
};

class fRenderCloudSimulator
{
public:
    static constexpr uint32_t kStepsPerCycle = 4;
    enum Target : uint32_t { kData, kPreviousData, kStepRandomData, kStepData, kRandomData, kTargetCount };
    static constexpr uint32_t kStateFormat = 17;   // R32u_In32
    static constexpr uint32_t kRandomFormat = 38;  // R16G16B16A16f_In16

    static constexpr uint32_t kCellRandomFormat = 2;  // R32G32B32A32u_In32: two cells' samples a texel
    // names: the node's first five target names, which the simulator declares and fills; supply and
    // phase: the two passes' shaders, and cellRandom the pass that samples the random volume at the
    // cells' centres for the supply pass, owned by the simulator from here (null: the passes
    // dispatch nothing and the states keep their contents).
    fRenderCloudSimulator(f3dDevice* device, SymbolHandle* names, GpuShader* supply, GpuShader* phase,
                          GpuShader* cellRandom = nullptr);
    ~fRenderCloudSimulator();
    fRenderCloudSimulator(const fRenderCloudSimulator&) = delete;
    fRenderCloudSimulator& operator=(const fRenderCloudSimulator&) = delete;

    // Declares the five volumes and the cells' random samples ("Clouds_Simulator_CellRandom", a
    // volume of the states' size), keeps their slots, fills the random volume and empties the grid;
    // the next Step samples the random volume at the cells before its pass.
    void DeclareTargets(fRenderTargetPool* pool, const uint32_t resolution[3]);
    // Removes the cells' random samples from the pool (the node removes the five named volumes).
    void RemoveTargets(fRenderTargetPool* pool);
    // The grid at a new size, emptied; the cycle position stays.
    void Resize(fRenderTargetPool* pool, const uint32_t resolution[3]);
    // The plan of the next Step.
    CloudStepPlan Plan() const;
    // One frame's pass on the state (none without one: the cycle still advances), then the
    // rotation when the cycle completes.
    void Step(fRenderTargetPool* pool, f3dComputeState* state, const CloudPassBindings& bindings, float t);

    uint32_t StepCounter() const { return m_step; }
    float LastCycleTime() const { return m_lastCycleTime; }
    const CloudGridSize& Grid() const { return m_grid; }
    f3dBuffer* OffsetBuffer() const { return m_offsets; }
    // Completed steps since construction (the park log's count).
    uint64_t CompletedSteps() const { return m_completed; }

private:
    void FillTargets(fRenderTargetPool* pool);

    SymbolHandle* m_names;
    GpuShader* m_supply = nullptr;
    GpuShader* m_phase = nullptr;
    GpuShader* m_cellRandom = nullptr;
    SymbolHandle m_cellRandomName;
    // The random volume changed since the cells' samples were taken.
    bool m_cellRandomStale = true;
    f3dBuffer* m_offsets = nullptr;
    CloudGridSize m_grid;
    uint32_t m_step = 0;
    float m_time = 0.0f;
    float m_lastCycleTime = 0.0f;
    uint64_t m_completed = 0;
    f3dDevice* m_device;
};
