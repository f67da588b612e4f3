// The emission clock, the stream shares, keyframes and events, and bounds gathering. A rate that
// is not a finite count of particles (NaN, infinite, or more than 32 bits hold in one step) counts
// as no rate: the clock restarts at 0 instead of carrying a value that never recovers.
#include "render/particles/ParticleEmitterInstance.h"

#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/strings/fStringA.h"
#include "render/particles/ParticleDrawParameters.h"
#include "render/particles/ParticleBlockPool.h"
#include "render/particles/ParticleRecord.h"
#include "render/particles/ParticleStream.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{
// Turns each time step into spawn requests for the streams of one emitter, and collects what those
// streams hold for bounds and model drawing. Init binds a definition and must come first, because
// the keyframe, event and clock code reads def. ComputeStreamShares has to run before
// UpdateEmission splits a count over two or more streams. UpdateEmission asks ComputeSpawnCount
// for the count, which moves the clock and state and evaluates the keyframes inside a period, then
// divides it and samples the speed curves. GatherBounds fills the model instance arrays that
// SubmitModelParticles hands to the draws, so it goes before it.
constexpr float kEmitterHuge = 3.402823e38f;
// The largest count one step may release before the conversion would overflow.
constexpr float kEmitterMaxCount = 2147483520.0f;

float EmitterLerp(float a, float b, float f) { return a + f * (b - a); }

// A model stream's instances: each live particle's position (through the local frame when there is
// one) and its rotation angle about the particle's stored normal (orientation mode 3) or the type's
// fixed axis. The array grows to the live count; out of memory, the stream has no instances.
void WriteModelInstances(ParticleStream& s, const fRotation* rows, const fVector4* origin)
{
    // Zeroed before the early returns, so that a stream skipped here does not keep the instances
    // of an earlier call.
    s.modelInstanceCount = 0;
    if (s.liveCount == 0 || !s.modelData || !s.def || !s.def->type)
        return;
    // The old contents are dropped rather than copied, since the loop below rewrites the array
    // from the start. After a failed allocation the capacity is 0, so the next call tries again.
    if (s.modelInstanceCapacity < s.liveCount)
    {
        delete[] s.modelInstances;
        s.modelInstances = new (std::nothrow) ParticleModelInstance[s.liveCount];
        s.modelInstanceCapacity = s.modelInstances ? s.liveCount : 0;
        if (!s.modelInstances)
            return;
    }
    const ParticleTypeDef& type = *s.def->type;
    uint32_t n = 0;
    // Block counts and the stream's live count are both checked, so n cannot run past the array
    // even if the two disagree.
    for (const ParticleBlock* b = s.firstActive; b && n < s.liveCount; b = b->next)
        for (uint32_t i = 0; i < b->liveCount && i < ParticleBlock::kRecords && n < s.liveCount; ++i)
        {
            const ParticleRecord& r = b->records[i];
            ParticleModelInstance& out = s.modelInstances[n++];
            float p[3] = {r.position[0], r.position[1], r.position[2]};
            // The rows are the local frame's axes: x runs along R, y along U and z along F, then
            // the origin is added.
            if (rows && origin)
                for (uint32_t a = 0; a < 3; ++a)
                    p[a] = rows->R.f[a] * r.position[0] + rows->U.f[a] * r.position[1] + rows->F.f[a] * r.position[2] + origin->f[a];
            std::memcpy(out.position, p, sizeof p);
            float axis[3];
            // The stored normal is unpacked from 0..254 to -1..1: 0 gives -1, 127 gives 0 and 254
            // gives 1.
            if (type.orientationMode == 3)
                for (uint32_t a = 0; a < 3; ++a)
                    axis[a] = float(r.normal[a]) / 127.0f - 1.0f;
            else
                std::memcpy(axis, type.rotationAxis, sizeof axis);
            // Axis and angle become a quaternion with w last, which needs half the angle. The
            // result is of unit length only if the axis is.
            const float half = r.rotation * 0.5f, sine = std::sin(half);
            out.rotation[0] = axis[0] * sine;
            out.rotation[1] = axis[1] * sine;
            out.rotation[2] = axis[2] * sine;
            out.rotation[3] = std::cos(half);
        }
    s.modelInstanceCount = n;
}

// ceil(x) as a count, or -1 when x is not a count 32 bits can hold.
int64_t EmitterCeilCount(float x)
{
    // NaN needs the isfinite test, because comparing it with the limit is false and would let it
    // through to the integer conversion.
    if (!std::isfinite(x) || std::fabs(x) > kEmitterMaxCount)
        return -1;
    return int64_t(std::ceil(x));
}
} // namespace

// The bounds start inverted, so the first real point replaces both ends. The NaN position means
// "not placed yet", which SetPosition tests for.
ParticleEmitterInstance::ParticleEmitterInstance()
    : extentMin(kEmitterHuge, kEmitterHuge, kEmitterHuge, kEmitterHuge), extentMax(-kEmitterHuge, -kEmitterHuge, -kEmitterHuge, -kEmitterHuge),
      positionMin(extentMin), positionMax(extentMax), position(NAN, NAN, NAN, NAN), previousPosition(0, 0, 0, 0), velocity(0, 0, 0, 0),
      rotation(fQuaternion::Identity()), scale(1, 1, 1, 0), extraForce(0, 0, 0, 0)
{
    // An empty list is the sentinel linked to itself, which spares AddPointForce a case for the
    // first node.
    pointForces.next = pointForces.previous = &pointForces;
}

// Only the event flags are owned. The stream array and the point force nodes belong to others and
// are left alone.
ParticleEmitterInstance::~ParticleEmitterInstance() { delete[] eventFired; }

// Keys are stepped by the definition's stride in bytes, not by the size of EmitterKeyframe, so
// plain array indexing would land in the wrong place when the two differ.
const EmitterKeyframe& ParticleEmitterInstance::Key(uint32_t i) const
{
    return *reinterpret_cast<const EmitterKeyframe*>(reinterpret_cast<const uint8_t*>(def->keys) + uint64_t(i) * def->keyStride);
}

void ParticleEmitterInstance::Init(const ParticleEmitterDef* d, ParticleStream* streams, uint32_t first)
{
    // Must precede the assignments below: KillAllParticles walks the streams of the old binding.
    if (liveCount != 0)
        KillAllParticles();
    def = d;
    m_streams = streams;
    firstStream = first;
    streamCount = d->streamCount;
    streamMask = streamCount >= 32 ? ~0u : ((1u << streamCount) - 1u) << first;
    emitting = d->emits != 0;
    spawnShape = ParticleSpawnShape::ForType(d->shapeType);
    // Both calls read def, so they follow its assignment. The state and the two clocks are not
    // reset by Init.
    RestartPeriod();
    ResetEvents();
}

// Stores running totals in percent, so a stream's share is its value less that of the stream
// before. Weights 1, 2, 1 give 25, 75, 100.
void ParticleEmitterInstance::ComputeStreamShares()
{
    if (streamCount < 2)
    {
        if (streamCount == 1)
            Stream(0).cumulativePercent = 100;
        return;
    }
    float total = 0.0f;
    for (uint32_t i = 0; i < streamCount; ++i)
        total += Stream(i).def->spawnWeight;
    // Keeps the division defined when the weights sum to zero; the last stream then gets the whole
    // 100.
    total = std::fmax(total, 0.01f);
    float b = 0.0f;
    for (uint32_t i = 0; i < streamCount; ++i)
    {
        b += Stream(i).def->spawnWeight * 100.0f / total;
        // The last stream is set to 100 outright because truncation could leave it short. Three
        // equal weights give 33, 66, 100.
        Stream(i).cumulativePercent = i + 1 == streamCount ? 100u : uint32_t(std::fmax(0.0f, std::fmin(b, 100.0f)));
    }
}

void ParticleEmitterInstance::RestartPeriod()
{
    periodTime = 0.0f;
    current = Key(0);
    // Both shapes start equal, so no change of shape is seen across a restart.
    std::memcpy(previousShape, current.shape, sizeof previousShape);
}

void ParticleEmitterInstance::ResetEvents()
{
    if (!def || def->eventCount == 0)
        return;
    if (eventCount != def->eventCount)
    {
        // The flags are reallocated only when the event count changes. If that fails, eventCount
        // is 0 and EvaluateKeyframes fires no events.
        delete[] eventFired;
        eventFired = new (std::nothrow) uint8_t[def->eventCount];
        eventCount = eventFired ? def->eventCount : 0;
    }
    if (eventFired)
        std::memset(eventFired, 0, eventCount);
}

void ParticleEmitterInstance::EvaluateKeyframes()
{
    const float t = std::fmax(0.0f, std::fmin(1.0f, periodTime));
    if (effectFeatures && eventListener && eventFired)
    {
        for (uint32_t i = 0; i < eventCount; ++i)
        {
            // The comparison is strict, so an event at time 0 waits until the period has moved on.
            // A period of zero length has no progress to compare, so its events fire at once.
            if (eventFired[i] || !(def->events[i].time < t || def->periodLength == 0.0f))
                continue;
            // Marked before the listener runs, so that a listener that evaluates the keyframes
            // again does not get the same event twice.
            eventFired[i] = 1;
            eventListener->OnEmitterEvent(fStringA(def->events[i].name), def->events[i].value, *this);
        }
    }
    uint32_t k = 0;
    // Stops at the pair of keys around t, or at the last pair. Keys at 0, 0.25 and 1 with t = 0.5
    // give k = 1 and f = 0.25 / 0.75, a third. Two keys are read whatever keyCount is, so a
    // definition needs at least two.
    while (k + 2 < def->keyCount && Key(k + 1).time < t)
        ++k;
    const EmitterKeyframe& a = Key(k);
    const EmitterKeyframe& b = Key(k + 1);
    const float span = b.time - a.time;
    const float f = span > 0.0f ? (t - a.time) / span : 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        current.force[i] = EmitterLerp(a.force[i], b.force[i], f);
        current.offset[i] = EmitterLerp(a.offset[i], b.offset[i], f);
    }
    current.drag = EmitterLerp(a.drag, b.drag, f);
    current.rate = EmitterLerp(a.rate, b.rate, f);
    current.repeatInterval = EmitterLerp(a.repeatInterval, b.repeatInterval, f);
    // Saved before the new shape is written, leaving the shapes at both ends of the step
    // available.
    std::memcpy(previousShape, current.shape, sizeof previousShape);
    for (int i = 0; i < 8; ++i)
        current.shape[i] = EmitterLerp(a.shape[i], b.shape[i], f);
}

// Moves the state machine on by one step and returns the particles due. The result can be
// negative, which UpdateEmission treats as none. remainder is written only where a count is worked
// out from the clock, so the caller has to initialise it.
int32_t ParticleEmitterInstance::ComputeSpawnCount(float step, float& remainder)
{
    const float period = def->periodLength;
    clock += step;
    if (state == WaitingForDelay)
    {
        if (!(def->startDelay < clock))
            return 0;
        // Time beyond the delay is kept: a delay of 0.5 passed at 0.53 starts the period at 0.03.
        clock -= def->startDelay;
        emitClock = clock;
        state = InPeriod;
    }
    if (def->emissionMode == 0)
    {
        const float r = current.rate * rateScale;
        const float x = clock * r;
        if (!(r > 0.0f) || !std::isfinite(r) || !std::isfinite(x) || std::fabs(x) > kEmitterMaxCount)
        {
            clock = 0.0f;
            return 0;
        }
        // A negative count (the rate grew while the clock was negative) releases nothing, and the
        // clock still moves back into (-1/r, 0].
        const int64_t n = int64_t(std::ceil(x));
        // The clock pays for the whole particles released and goes to zero or below. At rate 10 a
        // clock of 0.25 gives ceil(2.5) = 3 and leaves -0.05, so the next particle is not released
        // early.
        clock -= float(n) / r;
        remainder = clock;
        return int32_t(n);
    }
    if (state == InPeriod)
    {
        periodTime = period > 0.0f ? clock / period : 0.0f;
        EvaluateKeyframes();
        const float r = current.rate * rateScale;
        const bool ends = period <= clock;
        float used = step;
        if (ends)
        {
            // Comes after the evaluation above, so this step's events have fired before the flags
            // are cleared for the next period.
            ResetEvents();
            // Only the part of the step inside the period emits, less 0.01. With step 0.1, period
            // 1 and clock 1.04 that is 0.05.
            used = std::fmax(0.0f, step - (clock - period) - 0.01f);
        }
        int64_t n = 0;
        // A burst: with no length to spread particles over, the rate itself is the count, so 50
        // releases 50 in this step.
        if (period == 0.0f)
            n = std::isfinite(r) && std::fabs(r) <= kEmitterMaxCount ? int64_t(r) : 0;
        else
        {
            const float h = std::fmin(emitClock + used, period);
            const int64_t c = std::isfinite(r) ? EmitterCeilCount(h * r) : -1;
            n = c > 0 ? c : 0;
            emitClock = n == 0 ? h : h - float(n) / r;
            remainder = emitClock;
        }
        if (ends)
        {
            // The overshoot stays in the clock and counts towards the repeat interval.
            clock -= period;
            emitClock = 0.0f;
            state = BetweenPeriods;
        }
        return int32_t(n);
    }
    if (state == BetweenPeriods)
    {
        if (def->emissionMode == 1)
        {
            state = Finished;
            return 0;
        }
        // Read before RestartPeriod, which overwrites current with the first key.
        const float interval = current.repeatInterval * rateScale;
        if (interval <= clock)
        {
            RestartPeriod();
            clock -= interval;
            emitClock = clock;
            state = InPeriod;
        }
    }
    return 0;
}

// Uses the keyframes' search on the stream's own speed curve, at the periodTime that
// ComputeSpawnCount has just set, so it belongs after that call.
void ParticleEmitterInstance::SampleSpeed(ParticleStream& stream) const
{
    const ParticleStreamDef& sd = *stream.def;
    const float t = std::fmax(0.0f, std::fmin(1.0f, periodTime));
    auto point = [&](uint32_t i) -> const ParticleSpeedPoint& {
        return *reinterpret_cast<const ParticleSpeedPoint*>(reinterpret_cast<const uint8_t*>(sd.speedCurve) + uint64_t(i) * sd.speedPointStride);
    };
    uint32_t k = 0;
    while (k + 2 < sd.speedPointCount && point(k + 1).time < t)
        ++k;
    const ParticleSpeedPoint& a = point(k);
    const ParticleSpeedPoint& b = point(k + 1);
    const float span = b.time - a.time;
    const float f = span > 0.0f ? (t - a.time) / span : 0.0f;
    stream.speedMin = EmitterLerp(a.minimum, b.minimum, f);
    stream.speedMax = EmitterLerp(a.maximum, b.maximum, f);
}

void ParticleEmitterInstance::UpdateEmission(float step)
{
    if (streamCount == 0)
        return;
    float remainder = 0.0f;
    int32_t n = ComputeSpawnCount(step, remainder);
    if (!emitting || n < 0)
        n = 0;
    spawnCount = uint32_t(n);
    if (streamCount == 1)
    {
        ParticleStream& s = Stream(0);
        SampleSpeed(s);
        if (!s.enabled)
            spawnCount = n = 0;
        s.spawnRequest = uint32_t(n) < kMaxRequestPerStream ? uint32_t(n) : kMaxRequestPerStream;
        return;
    }
    uint32_t p0 = 0;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < streamCount; ++i)
    {
        ParticleStream& s = Stream(i);
        // Widened to 64 bits because a percentage times a large count overflows 32.
        const uint64_t share = uint64_t(s.cumulativePercent - p0) * uint64_t(n);
        uint64_t q = share / 100;
        if (!s.enabled)
        {
            spawnCount -= uint32_t(q < spawnCount ? q : spawnCount);
            q = 0;
        }
        s.spawnRequest = q < kMaxRequestPerStream ? uint32_t(q) : kMaxRequestPerStream;
        s.spawnRemainder += uint32_t(share % 100);
        sum += q;
        p0 = s.cumulativePercent;
    }
    // Whole particles lost to truncation are handed out once a stream has saved up a full 100
    // hundredths. With n = 10 and shares 33, 33, 34, each stream gets 3 and saves 30, 30, 40; from
    // zero, the first stream reaches 120 on the fourth step and takes the spare one.
    int64_t left = int64_t(n) - int64_t(sum);
    for (uint32_t i = 0; i < streamCount && left > 0; ++i)
    {
        ParticleStream& s = Stream(i);
        while (s.spawnRemainder >= 100 && left > 0)
        {
            if (s.enabled && s.spawnRequest < kMaxRequestPerStream)
                ++s.spawnRequest;
            s.spawnRemainder -= 100;
            --left;
        }
    }
    for (uint32_t i = 0; i < streamCount; ++i)
        SampleSpeed(Stream(i));
}

void ParticleEmitterInstance::KillAllParticles()
{
    for (uint32_t i = 0; i < streamCount; ++i)
    {
        ParticleStream& s = Stream(i);
        s.ReleaseFreeBlocks();
        // Active blocks go back to the pool one at a time; next is read before the block is given
        // away.
        while (ParticleBlock* block = s.firstActive)
        {
            s.firstActive = block->next;
            ParticleBlockPool::Give(block);
        }
        s.firstFree = nullptr;
        s.blockCount = 0;
        s.liveCount = 0;
    }
    liveCount = 0;
}

void ParticleEmitterInstance::GatherBounds(const fRotation* localRows, const fVector4* localPosition)
{
    __m128 eMin = fLane::Splat(kEmitterHuge), eMax = fLane::Splat(-kEmitterHuge);
    __m128 pMin = eMin, pMax = eMax;
    spriteCount = 0;
    for (uint32_t i = 0; i < streamCount; ++i)
    {
        ParticleStream& s = Stream(i);
        for (uint32_t b = 0; b < s.collisionBoundCount; ++b)
        {
            // Collision bounds widen the stream's own extent first, so they reach the emitter's
            // through it.
            s.extentMin = fLane::Min(s.extentMin, s.collisionBounds[b].minimum);
            s.extentMax = fLane::Max(s.extentMax, s.collisionBounds[b].maximum);
        }
        eMin = fLane::Min(eMin, s.extentMin);
        eMax = fLane::Max(eMax, s.extentMax);
        pMin = fLane::Min(pMin, s.positionMin);
        pMax = fLane::Max(pMax, s.positionMax);
        // Streams without a definition or type also take the other branch, where
        // WriteModelInstances sets their instance count to 0.
        if (s.def && s.def->type && s.def->type->renderType != 1)
            spriteCount += s.liveCount;
        else
            WriteModelInstances(s, localRows, localPosition);
    }
    extentMin = eMin;
    extentMax = eMax;
    positionMin = pMin;
    positionMax = pMax;
}

void ParticleEmitterInstance::SubmitModelParticles(ParticleDrawParameters& draws)
{
    for (uint32_t i = 0; i < streamCount; ++i)
    {
        ParticleStream& s = Stream(i);
        // The live count is tested as well, so instances gathered before a KillAllParticles are
        // not drawn.
        if (s.liveCount && s.modelData && s.modelInstanceCount)
            draws.SubmitModelParticles(s.modelData, s.modelMaterials, s.modelInstances, s.modelInstanceCount);
    }
}

void ParticleEmitterInstance::SetPosition(const fVector4& p)
{
    // The first placement has no earlier position, so p serves as both and the emitter does not
    // appear to jump.
    previousPosition = std::isnan(position.f[0]) ? p : position;
    position = p;
}

// Links the node in at the tail, just before the sentinel. The node is not copied: it has to
// outlive its place in the list and must not be added twice.
void ParticleEmitterInstance::AddPointForce(EmitterPointForce& node)
{
    node.next = &pointForces;
    node.previous = pointForces.previous;
    pointForces.previous->next = &node;
    pointForces.previous = &node;
}

ParticleStream& ParticleEmitterInstance::Stream(uint32_t i) { return m_streams[firstStream + i]; }
