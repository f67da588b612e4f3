// The automaton's targets, their filling and the four-frame step cycle.
#include "render/post/Clouds/fRenderCloudSimulator.h"

#include "kestro/src/core/kestromath/fHalfFloat.h"
#include "kestro/src/core/time/fRandom.h"
#include "render/core/targets/fRenderTargetPool.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dComputeState.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dSurface.h"
#include "render/device/f3dTexture.h"
#include "render/post/Clouds/CloudAutomaton.h"
#include "render/post/PostPasses.h"

#include <algorithm>
#include <cstring>

namespace
{
// Indexed by the same target numbers as m_names, so the order must match them. The random volume
// comes last: the loops that run up to kRandomData treat every earlier entry as a volume of cell
// states.
constexpr const char* kCloudSimulatorTargetNames[fRenderCloudSimulator::kTargetCount] = {
    "Clouds_Simulator_Data", "Clouds_Simulator_PreviousData", "Clouds_Simulator_StepRandomData",
    "Clouds_Simulator_StepData", "Clouds_Simulator_RandomData"};
constexpr const char* kCloudCellRandomName = "Clouds_Simulator_CellRandom";
constexpr uint32_t kCloudStateFlags = 128;  // unordered access: the passes write them
// A volume's side stays within what every device takes.
constexpr uint32_t kCloudGridLimit = 2048;

// One random texel for every 8 cells along a side, rounded down but never 0: 100 cells give 12,
// while 5 cells, which the shift alone would turn into 0, give 1.
uint32_t CloudRandomSide(uint32_t cells) { return cells < 16 ? 1u : cells >> 3; }

// Returns null both for a name the pool does not know and for a target without a bound slot;
// FillTargets relies on that to skip the volume. The pool itself must not be null.
f3dSurface* CloudTargetSurface(fRenderTargetPool* pool, const SymbolHandle& name)
{
    if (!pool->HasTarget(name))
        return nullptr;
    const fRenderTargetHandle& h = pool->GetHandle(name);
    return h.IsBound() ? pool->GetSurface(h.slot) : nullptr;
}
}  // namespace

CloudGridSize CloudGridSize::From(const uint32_t resolution[3])
{
    CloudGridSize g;
    // A side of 0 becomes 1, so no size derived from the grid can be 0.
    g.x = std::clamp(resolution[0], 1u, kCloudGridLimit);
    g.y = std::clamp(resolution[1], 1u, kCloudGridLimit);
    g.z = std::clamp(resolution[2], 1u, kCloudGridLimit);
    // Two cells share a texel along x, so an odd width rounds up: 5 cells need 3 texels. The
    // random sides below are taken from the cell counts, not from the packed width.
    g.packedX = std::max(1u, (g.x + 1) >> 1);
    g.random[0] = CloudRandomSide(g.x);
    g.random[1] = CloudRandomSide(g.y);
    g.random[2] = CloudRandomSide(g.z);
    return g;
}

// Takes over one reference to each shader, given back in the destructor. The names array stays the
// caller's: DeclareTargets writes into it and later calls read it, so it needs kTargetCount
// entries and must outlive this object.
fRenderCloudSimulator::fRenderCloudSimulator(f3dDevice* device, SymbolHandle* names, GpuShader* supply, GpuShader* phase,
                                             GpuShader* cellRandom)
    : m_names(names), m_supply(supply), m_phase(phase), m_cellRandom(cellRandom), m_device(device)
{
    if (device)
        m_offsets = device->CreateBuffer(0, 1, kf3dBuffer_Constant | kf3dBuffer_CpuWrite, 16, nullptr);
}

fRenderCloudSimulator::~fRenderCloudSimulator()
{
    GpuSafeRelease(m_supply);
    GpuSafeRelease(m_phase);
    GpuSafeRelease(m_cellRandom);
    if (m_offsets)
        m_offsets->Release();
}

void fRenderCloudSimulator::DeclareTargets(fRenderTargetPool* pool, const uint32_t resolution[3])
{
    // Set before the pool is checked, so Plan works from the new grid even without a pool.
    m_grid = CloudGridSize::From(resolution);
    if (!pool)
        return;
    for (uint32_t t = 0; t < kTargetCount; ++t)
    {
        // Only the random volume has its own size and format, and it gets no unordered access
        // because the CPU alone writes it.
        const bool random = t == kRandomData;
        m_names[t] = random ? pool->DeclareVolumeTarget(kCloudSimulatorTargetNames[t], m_grid.random[0], m_grid.random[1],
                                                        m_grid.random[2], kRandomFormat, 0)
                            : pool->DeclareVolumeTarget(kCloudSimulatorTargetNames[t], m_grid.packedX, m_grid.y, m_grid.z,
                                                        kStateFormat, kCloudStateFlags);
        // Kept: the states carry the automaton from frame to frame.
        if (!m_names[t].IsNull() && pool->HasTarget(m_names[t]))
            pool->LockTarget(m_names[t]).persistent = 1;
    }
    m_cellRandomName = pool->DeclareVolumeTarget(kCloudCellRandomName, m_grid.packedX, m_grid.y, m_grid.z, kCellRandomFormat,
                                                 kCloudStateFlags);
    // Persistent because its samples are taken once per fill: while m_cellRandomStale is false,
    // nothing would write lost contents again.
    if (!m_cellRandomName.IsNull() && pool->HasTarget(m_cellRandomName))
        pool->LockTarget(m_cellRandomName).persistent = 1;
    FillTargets(pool);
}

// Removes only the cell random volume; the targets in m_names are left alone. With the name
// cleared, Step finds no cell view and dispatches no supply pass until DeclareTargets runs again.
void fRenderCloudSimulator::RemoveTargets(fRenderTargetPool* pool)
{
    if (pool && !m_cellRandomName.IsNull() && pool->HasTarget(m_cellRandomName))
        pool->RemoveTarget(m_cellRandomName);
    m_cellRandomName = SymbolHandle();
}

// Restarts the automaton's contents, since the fill at the end empties every cell. The step
// counter is not reset, so a resize in mid-cycle carries on from the same step.
void fRenderCloudSimulator::Resize(fRenderTargetPool* pool, const uint32_t resolution[3])
{
    m_grid = CloudGridSize::From(resolution);
    if (!pool)
        return;
    for (uint32_t t = 0; t < kRandomData; ++t)
        pool->ResizeVolumeTarget(m_names[t], m_grid.packedX, m_grid.y, m_grid.z);
    pool->ResizeVolumeTarget(m_names[kRandomData], m_grid.random[0], m_grid.random[1], m_grid.random[2]);
    if (!m_cellRandomName.IsNull() && pool->HasTarget(m_cellRandomName))
        pool->ResizeVolumeTarget(m_cellRandomName, m_grid.packedX, m_grid.y, m_grid.z);
    FillTargets(pool);
}

void fRenderCloudSimulator::FillTargets(fRenderTargetPool* pool)
{
    // The cell samples were read from the old random values, so the next supply step has to take
    // them again.
    m_cellRandomStale = true;
    // Every byte of the mapped volume, padding included, in memory order: the draws' order is fixed.
    if (f3dSurface* s = CloudTargetSurface(pool, m_names[kRandomData]))
    {
        const f3dLockedRect r = s->Lock();
        if (r.data)
        {
            // The pitch is in bytes and a value takes two: a slice pitch of 128 and a depth of 4
            // give 256 halves, which is 64 texels and 192 draws.
            const size_t halves = size_t(r.depthPitch) * s->Depth() / 2;
            auto* out = static_cast<uint16_t*>(r.data);
            for (size_t i = 0; i + 4 <= halves; i += 4)
            {
                // Separate statements keep the three draws in sequence; as arguments of one call
                // their order would be unspecified.
                out[i] = fFloatToHalf(fRandomFloat());
                out[i + 1] = fFloatToHalf(fRandomFloat());
                out[i + 2] = fFloatToHalf(fRandomFloat());
                out[i + 3] = 0;
            }
            s->Unlock();
        }
    }
    for (uint32_t t = 0; t < kRandomData; ++t)
    {
        f3dSurface* s = CloudTargetSurface(pool, m_names[t]);
        const f3dLockedRect r = s ? s->Lock() : f3dLockedRect{};
        if (!r.data)
            continue;
        const size_t words = size_t(r.depthPitch) * s->Depth() / 4;
        // Both halves of each 32-bit texel start as kEmpty, which makes the word 0x08000800.
        std::fill_n(static_cast<uint32_t*>(r.data), words, CloudCell::Pack(CloudCell::kEmpty, CloudCell::kEmpty));
        s->Unlock();
    }
}

// Steps 0 and 1 are supply passes, 2 and 3 phase passes; within each pair the even step starts at
// z 0 and the odd one at half the depth. For a 128 x 64 x 128 grid the halves are 64, 32 and 64,
// so the odd steps start at z 64 and every step dispatches 4 x 4 x 8 groups. The group counts are
// in the order x, z, y.
CloudStepPlan fRenderCloudSimulator::Plan() const
{
    CloudStepPlan p;
    const uint32_t xh = std::max(1u, (m_grid.x + 1) >> 1), yh = std::max(1u, (m_grid.y + 1) >> 1),
                   zh = std::max(1u, (m_grid.z + 1) >> 1);
    p.cellOffset[2] = (m_step & 1) * zh;
    p.phasePass = m_step >= 2;
    p.groups[0] = std::max(1u, (xh + 15) >> 4);
    p.groups[1] = std::max(1u, (zh + 15) >> 4);
    p.groups[2] = std::max(1u, (yh + 3) >> 2);
    p.rotate = m_step + 1 == kStepsPerCycle;
    return p;
}

// Advances the automaton by one frame. The step and time counters move on even when a missing
// state, shader or view prevents the dispatch, so the cycle keeps its length.
void fRenderCloudSimulator::Step(fRenderTargetPool* pool, f3dComputeState* state, const CloudPassBindings& b, float t)
{
    const CloudStepPlan plan = Plan();
    if (void* at = m_offsets ? m_offsets->Lock(1) : nullptr)
    {
        const uint32_t words[4] = {plan.cellOffset[0], plan.cellOffset[1], plan.cellOffset[2], 0};
        std::memcpy(at, words, sizeof words);
        m_offsets->Unlock();
    }
    GpuShader* shader = plan.phasePass ? m_phase : m_supply;
    if (state && state->Platform() && pool && shader)
    {
        // The supply pass reads PreviousData and writes StepRandomData, which the phase pass then
        // reads to write StepData. PreviousData therefore stays unchanged until the cycle ends.
        const SymbolHandle& input = m_names[plan.phasePass ? kStepRandomData : kPreviousData];
        const SymbolHandle& output = m_names[plan.phasePass ? kStepData : kStepRandomData];
        f3dView* in = nullptr;
        f3dView* random = nullptr;
        f3dUnorderedAccessView* out = nullptr;
        if (pool->HasTarget(input) && pool->GetHandle(input).IsBound())
            in = pool->GetRenderTargetView(pool->GetHandle(input).slot, 0);
        if (pool->HasTarget(m_names[kRandomData]) && pool->GetHandle(m_names[kRandomData]).IsBound())
            random = pool->GetRenderTargetView(pool->GetHandle(m_names[kRandomData]).slot, 0);
        if (pool->HasTarget(output) && pool->GetHandle(output).IsBound())
            out = pool->GetSurfaceUnorderedAccessView(pool->GetHandle(output).slot);
        const bool cellsKnown = !m_cellRandomName.IsNull() && pool->HasTarget(m_cellRandomName) &&
                                pool->GetHandle(m_cellRandomName).IsBound();
        f3dView* cells = cellsKnown ? pool->GetRenderTargetView(pool->GetHandle(m_cellRandomName).slot, 0) : nullptr;
        // The random volume and the cells' centres change only with a fill: the supply pass reads
        // their samples, taken once after it.
        if (!plan.phasePass && m_cellRandomStale && m_cellRandom && random && cells)
        {
            f3dUnorderedAccessView* cellsOut = pool->GetSurfaceUnorderedAccessView(pool->GetHandle(m_cellRandomName).slot);
            if (cellsOut)
            {
                state->Platform()->CSSetShader(m_cellRandom);
                for (uint32_t c = 0; c < 4; ++c)
                    state->constantBuffers.Set(c, PostBufferOf(b.constants[c]));
                state->constantBuffers.Set(4, PostBufferOf(m_offsets));
                state->SetShaderResource(1, random);
                state->samplers.Set(0, PostSamplerOf(b.wrapSampler));
                state->unorderedAccess.Set(0, cellsOut->Platform());
                state->Flush();
                // Covers the full depth in one dispatch, unlike the passes, which take half per
                // step: a depth of 128 gives 8 groups along z instead of 4.
                state->Dispatch(plan.groups[0], std::max(1u, (m_grid.z + 15) >> 4), plan.groups[2]);
                state->shaderResources.Set(1, nullptr);
                // The supply pass below reads this same volume through slot 3, so its write
                // binding has to go first.
                state->unorderedAccess.Set(0, nullptr);
                // Cleared only after the dispatch; if a view was missing, the next supply step
                // tries again.
                m_cellRandomStale = false;
            }
        }
        // The supply pass also waits for current cell samples and the ellipsoids. The phase rule
        // depends on the cell's own bits alone, so input and output are enough for it.
        if (in && out && (plan.phasePass || (random && cells && !m_cellRandomStale && b.ellipsoids)))
        {
            state->Platform()->CSSetShader(shader);
            for (uint32_t c = 0; c < 4; ++c)
                state->constantBuffers.Set(c, PostBufferOf(b.constants[c]));
            state->constantBuffers.Set(4, PostBufferOf(m_offsets));
            state->SetShaderResource(0, in);
            if (!plan.phasePass)
            {
                state->SetShaderResource(1, random);
                state->shaderResources.Set(2, PostBufferView(b.ellipsoids));
                state->SetShaderResource(3, cells);
                state->samplers.Set(0, PostSamplerOf(b.wrapSampler));
            }
            state->unorderedAccess.Set(0, out->Platform());
            state->Flush();
            state->Dispatch(plan.groups[0], plan.groups[1], plan.groups[2]);
            // This step's output can be the next step's input, and the other way round, so neither
            // stays bound. Clearing slots the phase pass never set does no harm.
            for (uint32_t i = 0; i < 4; ++i)
                state->shaderResources.Set(i, nullptr);
            state->unorderedAccess.Set(0, nullptr);
        }
    }
    ++m_step;
    m_time += t;
    if (m_step == kStepsPerCycle)
    {
        // PreviousData becomes the state just computed and Data the one that was newest before it.
        if (pool)
        {
            // The order of the swaps matters. With A in PreviousData, B in Data and C in StepData,
            // the first gives B, A, C and the second C, A, B: the oldest state ends up in
            // StepData, where the next cycle overwrites it. Swapping with StepData first would
            // leave B in PreviousData.
            pool->SwapTargets(m_names[kPreviousData], m_names[kData]);
            pool->SwapTargets(m_names[kPreviousData], m_names[kStepData]);
        }
        // Saved before the reset below; four frames of 0.016 give 0.064.
        m_lastCycleTime = m_time;
        m_step = 0;
        m_time = 0.0f;
        ++m_completed;
    }
}
