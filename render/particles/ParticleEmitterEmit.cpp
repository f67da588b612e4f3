// The emitter's per-step particle pass. One walk per stream over its blocks: dead particles leave
// (or are replaced in place while particles are owed), survivors advance and close up towards the
// block's front, the rest of what is owed fills free slots and then the stream's spare blocks.
// The spare blocks were reserved before the step, so it never touches the shared pool.
#include "render/particles/ParticleEmitterInstance.h"

#include "kestro/src/core/kestromath/fMathsRandom.h"
#include "render/particles/ParticleForceField.h"
#include "render/particles/ParticleMaths.h"
#include "render/particles/ParticleRecord.h"
#include "render/particles/ParticleStream.h"

#include <cmath>

namespace
{
using namespace ParticleMaths;

// Start of a running minimum; its negative starts the maximum. A stream that ends up without
// particles keeps this inverted box, minimum above maximum, which changes nothing when it is
// merged into a union.
constexpr float kEmitHuge = 3.402823e38f;

struct EmitBounds
{
    __m128 extentMin = fLane::Splat(kEmitHuge), extentMax = fLane::Splat(-kEmitHuge);
    __m128 positionMin = fLane::Splat(kEmitHuge), positionMax = fLane::Splat(-kEmitHuge);

    void Merge(const ParticleRecord& p, float k)
    {
        const __m128 pos = Load3(p.position);
        // k is the stream's sizeFactor times the square root of 2, so size 2 with factor 1 reaches
        // about 2.83 to each side. Both ends go into both bounds, so a negative size still gives
        // an ordered box.
        const __m128 half = fLane::Splat(p.size * k);
        extentMin = fLane::Min(extentMin, fLane::Min(pos - half, pos + half));
        extentMax = fLane::Max(extentMax, fLane::Max(pos - half, pos + half));
        positionMin = fLane::Min(positionMin, pos);
        positionMax = fLane::Max(positionMax, pos);
    }
};

// The state of one Emit call that the per-stream walks share: the sample buffer runs across
// streams, so samples one stream leaves are used by the next.
struct EmitPass
{
    ParticleEmitterInstance& emitter;
    const ParticleEffectDef& effect;
    ParticleForceField* fields;
    uint32_t fieldCount;
    bool localSpace;
    ParticleEmitOutputs& out;
    float step;
    // The step held at 0 or above, used for new particles; survivors are advanced by step itself.
    float ageStep;
    fVector4 force;
    // Stays the identity when the pass works in the emitter's own axes; otherwise it is the
    // emitter's rotation.
    fQuaternion rotation;
    ParticleSpawnInputs shapeInputs;
    SpawnSample samples[ParticleSpawnShape::kMaxBatch];
    // The next sample to hand out, counting down; -1 means that the buffer is empty.
    int32_t sampleIndex = -1;
    bool features;
    bool turbulence;

    // Per stream:
    ParticleStream* stream = nullptr;
    const ParticleTypeDef* type = nullptr;
    uint32_t owed = 0;
    uint32_t live = 0, deaths = 0, trails = 0;
    bool deathFlag = false, trailFlag = false;
    float k = 1.4142135f;
    EmitBounds bounds;

    void Refill(uint32_t n)
    {
        if (n == 0)
            return;
        // Writes from the start of the buffer, so it may run only when no samples are left: before
        // the first stream, or once sampleIndex has dropped below 0.
        emitter.spawnShape(samples, n, shapeInputs);
        sampleIndex = int32_t(n) - 1;
    }

    void Trail(ParticleRecord& p, uint32_t kind)
    {
        // Writing a record moves the caller's trails pointer and lowers its capacity, so one
        // stream's records follow those of the stream before. At capacity 0 further records are
        // dropped and not counted. kind is 1 for a new particle, 0 for an advanced one and 2 for
        // one being removed.
        if (!features || !trailFlag || out.trailCapacity == 0)
            return;
        ParticleRecord::MakeTrailRecord(*out.trails, p, kind, *type);
        ++out.trails;
        --out.trailCapacity;
        ++trails;
    }

    void Spawn(ParticleRecord& slot) { SpawnInto(slot, bounds, live); }

    // A new particle in the slot, merged into the bounds and counted in the live count given (the
    // pass's own, or a walk's copies held in registers).
    void SpawnInto(ParticleRecord& slot, EmitBounds& b, uint32_t& alive)
    {
        // Callers test owed > 0 first; at 0 the decrement below would wrap. owed still includes
        // this particle here, so a refill asks for at least one sample.
        if (sampleIndex < 0)
            Refill(owed < ParticleSpawnShape::kMaxBatch ? owed : ParticleSpawnShape::kMaxBatch);
        const SpawnSample& sample = samples[sampleIndex--];
        --owed;
        const float speed = stream->speedMin + fMathsRandomFloat() * (stream->speedMax - stream->speedMin);
        ParticleSpawnFrame frame;
        frame.speedScale = emitter.speedScale;
        frame.velocity = emitter.velocity;
        frame.rotation = emitter.rotation;
        ParticleRecord::Spawn(slot, sample, ageStep, force, emitter.current.drag, speed, turbulence, *type, effect.Keys(), effect.Frames(),
                              *stream, frame);
        ++alive;
        b.Merge(slot, k);
        Trail(slot, 1);
    }

    void Advance(ParticleRecord& src, ParticleRecord& dst)
    {
        __m128 f = force.m;
        if (features)
        {
            const __m128 p = Load3(src.position);
            // The list is a ring with the emitter's own node as its end mark, so in an empty list
            // that node's next points back to itself.
            for (EmitterPointForce* node = emitter.pointForces.next; node != &emitter.pointForces; node = node->next)
            {
                __m128 centre = fLane::WithW(node->position.m, 0.0f);
                // Particle positions are relative to the emitter in local space, so the centre is
                // brought into the emitter's axes before the distance is taken.
                if (localSpace)
                    centre = RotateInverse(emitter.rotation, centre - fLane::WithW(emitter.position.m, 0.0f));
                const __m128 v = p - centre;
                // Distance to the surface of the node's sphere, 0 inside it. The force falls off
                // linearly towards range: with radius 1 and range 4, a particle 3 from the centre
                // has d = 2 and gets half the strength.
                const float d = std::fmax(0.0f, Length3(v) - node->radius);
                if (d <= node->range)
                    f = f + Unit3(v, _mm_setr_ps(0, 0, 1, 0)) * fLane::Splat(node->strength * node->strengthScale * (1.0f - d / node->range));
            }
            for (uint32_t i = 0; i < fieldCount; ++i)
            {
                if (!fields[i].evaluate)
                    continue;
                fVector4 add;
                // A field sees the particle as it was before this step, because the record is
                // updated only after the forces are summed.
                fields[i].evaluate(fields[i], add, src, step);
                f = f + fLane::WithW(add.m, 0.0f);
            }
        }
        // dst is src itself or an earlier slot of the same block, so src must not be read after
        // this call.
        ParticleRecord::Update(dst, src, step, fVector4(f), emitter.current.drag, turbulence, *type, effect.Keys(), effect.Frames());
        Trail(dst, 0);
        ++live;
        bounds.Merge(dst, k);
    }

    // A stream without the effect's features (no point forces, fields, trail or death records):
    // the same walk over its blocks with the stream's constants, its bounds and live count held in
    // registers from the first block to the last.
    void PlainStream(ParticleStream& s, ParticleBlock* block)
    {
        const float dt = step;
        const fVector4 f = force;
        const float drag = emitter.current.drag;
        const ParticleTypeDef& t = *type;
        const ParticleColourKey* keys = effect.Keys();
        const ParticleFrameEntry* frames = effect.Frames();
        const bool stir = turbulence;
        // SpawnInto() has to be given these copies: Spawn() would count into the members, which
        // are overwritten when the walk ends.
        EmitBounds b = bounds;
        uint32_t alive = live;
        while (block)
        {
            uint32_t n = 0;
            const uint32_t count = block->liveCount;
            for (uint32_t i = 0; i < count; ++i)
            {
                ParticleRecord& p = block->records[i];
                // A particle stays only if time is left after the step: with dt 0.016, a remaining
                // 0.020 leaves 0.004 and survives, while 0.016 leaves 0 and goes.
                if (!(p.flags & ParticleFlags::kDead) && p.remaining - dt > 0.0f)
                {
                    // Each record read adds at most one to n, so n never passes i and the write
                    // hits only slots already read. With records 0 and 2 alive, 1 dead and nothing
                    // owed, record 2 moves to slot 1 and liveCount becomes 2.
                    ParticleRecord& dst = block->records[n++];
                    ParticleRecord::Update(dst, p, dt, f, drag, stir, t, keys, frames);
                    b.Merge(dst, k);
                    ++alive;
                }
                else if (owed > 0)
                    SpawnInto(block->records[n++], b, alive);
            }
            while (owed > 0 && n < ParticleBlock::kRecords)
                SpawnInto(block->records[n++], b, alive);
            block->liveCount = n;
            block = NextBlock(s, block);
        }
        bounds = b;
        live = alive;
    }

    // The block after this one in the stream's walk: the next active one, or a spare block linked
    // on while particles are still owed; null at the end.
    ParticleBlock* NextBlock(ParticleStream& s, ParticleBlock* block)
    {
        ParticleBlock* next = block->next;
        if (!next)
        {
            // A spare block is taken only while particles are owed. When none is left, null ends
            // the walk and Stream() stores the rest of the count back in spawnRequest.
            if (owed == 0 || !(next = s.TakeSpareBlock()))
                return nullptr;
            block->next = next;
            next->previous = block;
        }
        return next;
    }

    void Block(ParticleBlock& block)
    {
        uint32_t n = 0;
        for (uint32_t i = 0; i < block.liveCount; ++i)
        {
            ParticleRecord& p = block.records[i];
            const bool flagged = (p.flags & ParticleFlags::kDead) != 0;
            if (!flagged && p.remaining - step > 0.0f)
            {
                Advance(p, block.records[n++]);
                continue;
            }
            if (!flagged && features && deathFlag)
            {
                // Recorded once; the particle stays for this one step, flagged.
                ++deaths;
                if (out.deathCapacity != 0)
                {
                    // Copied before Advance(), so the record holds the position and velocity from
                    // before this step.
                    ParticleDeathRecord& d = *out.deaths++;
                    --out.deathCapacity;
                    for (int c = 0; c < 3; ++c)
                    {
                        d.position[c] = p.position[c];
                        d.velocity[c] = p.velocity[c];
                    }
                }
                // This flag is what sends the particle down the removal path in a later walk
                // instead of recording its death again.
                p.flags |= ParticleFlags::kDead;
                // The old position is merged here and the advanced one inside Advance(), so the
                // box covers both.
                bounds.Merge(p, k);
                Advance(p, block.records[n++]);
                continue;
            }
            // Has to come before Spawn(), which writes the new particle over p when n equals i.
            Trail(p, 2);
            if (owed > 0)
                Spawn(block.records[n++]);
        }
        // Slots behind the survivors: with 3 survivors, filling starts at slot 3 and goes on until
        // the block is full or nothing is owed.
        while (owed > 0 && n < ParticleBlock::kRecords)
            Spawn(block.records[n++]);
        block.liveCount = n;
    }

    void Stream(ParticleStream& s)
    {
        stream = &s;
        type = s.def->type;
        owed = s.spawnRequest;
        live = deaths = trails = 0;
        deathFlag = s.deathEffect != nullptr;
        trailFlag = s.trailEffect != nullptr;
        k = s.sizeFactor * 1.4142135f;
        bounds = EmitBounds();
        ParticleBlock* block = s.firstActive;
        // With neither an active nor a spare block, block stays null: both walks below do nothing
        // and the whole request is stored back as still owed.
        if (!block)
        {
            block = s.TakeSpareBlock();
            s.firstActive = block;
        }
        if (!features)
            PlainStream(s, block);
        else
            for (; block; block = NextBlock(s, block))
                Block(*block);
        s.liveCount = live;
        s.deathRecords = deaths;
        s.trailRecords = trails;
        s.spawnRequest = owed;
        s.extentMin = bounds.extentMin;
        s.extentMax = bounds.extentMax;
        s.positionMin = bounds.positionMin;
        s.positionMax = bounds.positionMax;
    }
};
} // namespace

void ParticleEmitterInstance::Emit(float step, const ParticleEffectDef& effect, ParticleForceField* fields, uint32_t fieldCount, bool localSpace,
                                   ParticleEmitOutputs& outputs)
{
    // The braces fill the members in declaration order, so a member inserted among them in
    // EmitPass would shift the values behind it.
    EmitPass pass{*this, effect, fields, fieldCount, localSpace, outputs, step, std::fmax(0.0f, step), fVector4(0, 0, 0, 0),
                  fQuaternion::Identity(), {}, {}, -1, effectFeatures != 0, def->turbulence != 0};
    __m128 f = Load3(current.force);
    if (effectFeatures)
        f = f + fLane::WithW(extraForce.m, 0.0f);
    __m128 currentPos = fLane::WithW(position.m, 0.0f);
    __m128 previousPos = fLane::WithW(previousPosition.m, 0.0f);
    // A position never set reads as the origin.
    currentPos = _mm_andnot_ps(_mm_cmpunord_ps(currentPos, currentPos), currentPos);
    // In local space the pass works in the emitter's axes: a force not already given there is
    // rotated into them, the origins become zero and the pass rotation stays the identity.
    // Otherwise it works in world axes, and only a forceSpace 2 force has to be rotated.
    if (effectFeatures && localSpace)
    {
        if (def->forceSpace != 2)
            f = RotateInverse(rotation, f);
        currentPos = previousPos = _mm_setzero_ps();
    }
    else
    {
        if (def->forceSpace == 2)
            f = Rotate(rotation, f);
        pass.rotation = rotation;
    }
    pass.force = fVector4(f);
    // Uses the rotation chosen above, so in local space the offset goes through unrotated.
    const __m128 offset = Rotate(pass.rotation, Load3(current.offset));
    pass.shapeInputs.def = def;
    pass.shapeInputs.previousShape = previousShape;
    pass.shapeInputs.currentShape = current.shape;
    pass.shapeInputs.currentOrigin = fVector4(offset + currentPos);
    pass.shapeInputs.previousOrigin = fVector4(offset + previousPos);
    pass.shapeInputs.rotation = pass.rotation;
    pass.shapeInputs.scale = scale;
    // Needs shapeInputs to be complete. The batch is sized by the whole emitter's spawnCount, so
    // small requests from several streams can be met by one call.
    pass.Refill(spawnCount < ParticleSpawnShape::kMaxBatch ? spawnCount : ParticleSpawnShape::kMaxBatch);

    uint32_t total = 0;
    __m128 unionMin = fLane::Splat(kEmitHuge), unionMax = fLane::Splat(-kEmitHuge);
    for (uint32_t i = 0; i < streamCount; ++i)
    {
        ParticleStream& s = Stream(i);
        pass.Stream(s);
        // pass.Stream() has just set this count, so it includes this step's new particles and
        // those kept flagged for their last step.
        total += s.liveCount;
        unionMin = fLane::Min(unionMin, s.positionMin);
        unionMax = fLane::Max(unionMax, s.positionMax);
    }
    liveCount = total;
    extentMin = unionMin;
    extentMax = unionMax;
}
