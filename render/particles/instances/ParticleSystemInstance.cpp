// The in-place particle instance: construction from a definition, the advance with its gather,
// placement, counts and the parameter operations both instance classes share.
#include "render/particles/instances/ParticleSystemInstance.h"

#include "kestro/src/core/kestromath/fMathApprox.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "render/core/material/fMaterial.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/material/fMaterialLibrary.h"
#include "render/particles/ParticleBlockPool.h"
#include "render/models/frModelResources.h"
#include "render/particles/ParticleDefaults.h"
#include "render/particles/ParticleDrawParameters.h"
#include "render/particles/instances/ParticleEffectInstance.h"
#include "render/particles/ParticleMaths.h"
#include "render/particles/ParticleRecord.h"
#include "render/particles/renderer/frParticleRenderer.h"

#include <cmath>
#include <cstring>
#include <new>
#include <strings.h>

namespace
{
using namespace ParticleMaths;
// The largest finite float, near enough, used to seed boxes before anything has been added to
// them.
constexpr float kInstanceHuge = 3.402823e38f;

// An empty box has its minimum above its maximum, so the first point added replaces both sides:
// for x = 5, Min(huge, 5) and Max(-huge, 5) both give 5. Code that reads a box has to expect this
// inverted state.
void EmptyBounds(ParticleBoundsPair& b)
{
    b.minimum = fVector4(kInstanceHuge, kInstanceHuge, kInstanceHuge, kInstanceHuge);
    b.maximum = fVector4(-kInstanceHuge, -kInstanceHuge, -kInstanceHuge, -kInstanceHuge);
}

// A model stream's model, looked up by the type's model name in the instance's context, and its
// size factor: the model record keeps a bounding sphere, whose radius is the largest half-extent
// of the box around it. An unresolved name leaves the stream without a model.
void ResolveStreamModel(ParticleStream& s, ResourceProvider* context)
{
    const frModelResourceType* type = ModelResourceType();
    const char* name = s.def->type->modelName;
    if (!type || !context || !name || !name[0])
        return;
    const ResourceReference model(type->MakeSymbolKey(name), context);
    if (!model.Data())
        return;
    s.modelData = model.Data();
    float centre[3], radius = 0.0f;
    frModelLayout::ReadModelSphere(s.modelData, centre, &radius);
    // A model whose sphere has no radius gets a factor of 1, so its particles are not scaled to
    // nothing.
    s.sizeFactor = radius > 0.0f ? radius : 1.0f;
}

// The model's materials by name in the context, one reference each (null for a name that does
// not resolve); none when the set cannot be made.
fMaterialSet* MakeModelMaterials(const void* model, fMaterialLibrary* library, ResourceProvider* context)
{
    const uint16_t n = frModelLayout::Read<uint16_t>(model, frModelLayout::kModelMaterialCount);
    fMaterialSet* set = fMaterialSet::Allocate(n);
    if (!set)
        return nullptr;
    const uint8_t* names = frModelLayout::Pointer(model, frModelLayout::kModelMaterials);
    const SymbolTable* symbols = SymbolTable::Global();
    for (uint32_t i = 0; i < n; ++i)
    {
        // Each material entry begins with its name's symbol, and entries lie kMaterialBytes apart.
        // Symbol 0, a model without a name table or a missing symbol table all leave the text
        // null, which the lookup below receives as an empty string.
        const uint16_t symbol = names ? frModelLayout::Read<uint16_t>(names, i * frModelLayout::kMaterialBytes) : 0;
        const char* text = symbol && symbols ? symbols->Text(symbol) : nullptr;
        set->Entries()[i] = library ? library->GetMaterialByName(text ? text : "", context, nullptr) : nullptr;
    }
    return set;
}

// When the object itself cannot be allocated the result is null instead of an exception, so
// callers of the factory have to test it.
ParticleInstanceInterface* CreateSimpleInstance(frParticleRenderer* renderer, ParticleEffectDef* effect, ResourceContext* context)
{
    return new (std::nothrow) ParticleSystemInstance(renderer, effect, context);
}

// Instances made through the factory are roots: they have no parent and start with a user value of
// 0.
ParticleInstanceInterface* CreateFullInstance(frParticleRenderer* renderer, ParticleEffectDef* effect, ResourceContext* context)
{
    return new (std::nothrow) ParticleEffectInstance(renderer, effect, nullptr, 0, context);
}
} // namespace

std::atomic<uint32_t> ParticleSystemInstance::s_liveSimple{0};
std::atomic<uint32_t> ParticleSystemInstance::s_liveFull{0};
std::atomic<uint32_t> ParticleSystemInstance::s_liveChildren{0};

void ParticleSystemInstance::RegisterFactory()
{
    // The factory holds plain function pointers, so this has to run before the first instance is
    // asked of it.
    ParticleInstanceFactory& factory = ParticleInstanceFactory::Get();
    factory.simple = &CreateSimpleInstance;
    factory.full = &CreateFullInstance;
}

ParticleSystemInstance::StreamArray::~StreamArray() { delete[] m_first; }

// The old array is deleted and its contents are not carried over. Emitters keep the address they
// were given in Init, so calling this again once they exist would leave them pointing at freed
// streams.
void ParticleSystemInstance::StreamArray::Make(uint32_t n)
{
    delete[] m_first;
    m_first = n ? new ParticleStream[n] : nullptr;
    m_count = n;
}

// The effect is read straight away and must not be null, and it has to outlive the instance, which
// keeps pointers into its contents. The renderer may be null, as its uses here are guarded; a null
// context is replaced by the default one.
ParticleSystemInstance::ParticleSystemInstance(frParticleRenderer* renderer, ParticleEffectDef* effect, ResourceContext* context)
    : m_effect(effect), m_renderer(renderer),
      m_context(context ? static_cast<ResourceProvider*>(context) : ParticleDefaults::ResourceContext())
{
    // The full class moves this instance to its own count once it is constructed.
    s_liveSimple.fetch_add(1, std::memory_order_relaxed);
    // Both boxes are emptied before the draw records below copy the position box as their starting
    // bounds.
    EmptyBounds(m_positionBounds);
    EmptyBounds(m_extentBounds);
    const ParticleContentsDirectory& d = effect->directory;
    m_types = reinterpret_cast<const ParticleTypeDef*>(effect->contents + d.typeOffset);
    m_keys = effect->Keys();
    m_frames = effect->Frames();

    // The streams first: every emitter keeps the array's address.
    auto* streamDefs = reinterpret_cast<ParticleStreamDef*>(effect->contents + d.streamOffset);
    m_streams.Make(d.streamCount);
    for (uint32_t i = 0; i < d.streamCount; ++i)
    {
        ParticleStream& s = m_streams[i];
        s.def = &streamDefs[i];
        s.typeIndex = streamDefs[i].type->ownIndex;
        s.enabled = streamDefs[i].type->enabled;
    }
    // Each emitter owns a consecutive run of the stream array, and first is where the next run
    // starts: emitters with 2, 1 and 3 streams begin at 0, 2 and 3.
    uint32_t first = 0;
    m_emitters.Reserve(effect->emitterCount);
    for (uint32_t e = 0; e < effect->emitterCount; ++e)
    {
        auto* emitter = new ParticleEmitterInstance();
        emitter->instance = this;
        emitter->Init(&effect->emitters[e], m_streams.Data(), first);
        first += effect->emitters[e].streamCount;
        m_emitters.PushBack(emitter);
    }
    for (ParticleEmitterInstance* e : m_emitters)
        e->ComputeStreamShares();
    // Model particles take the model renderer's path; their streams count but draw no sprites here.
    for (uint32_t i = 0; i < d.streamCount; ++i)
    {
        const bool models = m_streams[i].def->type->renderType == 1;
        // An effect that mixes both kinds of stream ends up with both flags set.
        m_flags |= models ? ParticleInstanceFlags::kModels : ParticleInstanceFlags::kSprites;
        if (models)
            ResolveStreamModel(m_streams[i], m_context);
    }

    // Draw records: the streams grouped by material slot, then by depth sorting.
    for (uint32_t slot = 0; slot < 3; ++slot)
        for (uint32_t sorted = 0; sorted < 2; ++sorted)
        {
            // One bit per stream, so only the first 32 streams can belong to a draw record. If
            // streams 0 and 2 share this slot and sorting, the mask is 0b101. A combination that
            // no stream uses gets no record, which leaves six at most.
            uint32_t mask = 0;
            for (uint32_t i = 0; i < d.streamCount && i < 32; ++i)
            {
                const ParticleStreamDef& sd = *m_streams[i].def;
                // Sort mode 2 sorts every stream, mode 1 leaves the choice to each stream's
                // emitter, and any other mode sorts none.
                const uint32_t sortFlag = effect->sortMode == 2 ? 1u : effect->sortMode == 1 ? (sd.emitter->sortFlag == 1 ? 1u : 0u) : 0u;
                if (sd.type->materialSlot == slot && sortFlag == sorted)
                    mask |= 1u << i;
            }
            if (mask == 0)
                continue;
            ParticleDrawRecord record;
            record.boundsMin = m_positionBounds.minimum;
            record.boundsMax = m_positionBounds.maximum;
            record.depthSort = sorted;
            // The record holds a raw pointer that is copied along with it into the array; the
            // entries are freed once, in the instance's destructor.
            record.entries = new ParticleDrawEntry[1];
            record.entries[0] = {0, 0, mask, 0, slot};
            record.entryCount = 1;
            m_drawRecords.PushBack(record);
        }
    // Finite means that every emitter has emission mode 1; a single emitter of another mode clears
    // it, and an effect without emitters counts as finite. GatherCounts uses it to decide whether
    // a finished answer may be kept.
    m_finite = true;
    for (uint32_t e = 0; e < effect->emitterCount; ++e)
        m_finite = m_finite && effect->emitters[e].emissionMode == 1;
}

ParticleSystemInstance::~ParticleSystemInstance()
{
    m_materials.Release();
    // The renderer has to let go of the instance before its draw records and emitters are deleted
    // below. The stream array goes last of all, as a member, after the emitters that point into
    // it.
    if (m_renderer)
        m_renderer->RemoveInstance(this);
    for (ParticleDrawRecord& r : m_drawRecords)
        delete[] r.entries;
    for (ParticleEmitterInstance* e : m_emitters)
        delete e;
    // This also runs at the end of a full instance's destruction, so such an instance must be back
    // in the simple count by then for the numbers to balance.
    s_liveSimple.fetch_sub(1, std::memory_order_relaxed);
}

// Only the lifetime is charged here; the particles move in Advance. Two steps before one advance
// take both times off the lifetime but lead to a single advance, with the seconds passed to that
// call.
void ParticleSystemInstance::Step(float seconds)
{
    m_lifetime -= seconds;
    m_advancePending = true;
}

void ParticleSystemInstance::Advance(float seconds)
{
    // An advance needs a step before it, so a second call in the same frame does nothing.
    if (!m_advancePending)
        return;
    m_advancePending = false;
    AdvanceNow(seconds);
}

// A reset is only requested elsewhere and carried out here, at the start of an advance, so
// particles are not killed while other work may still be reading them.
bool ParticleSystemInstance::ApplyReset()
{
    if (!m_resetRequested)
        return false;
    // Halt sets m_halted, so the earlier value is kept and put back at the end: an instance that
    // was halted before the reset stays halted, and a running one goes on.
    const uint32_t halted = m_halted;
    m_resetRequested = false;
    Halt();
    for (ParticleEmitterInstance* e : m_emitters)
    {
        e->KillAllParticles();
        e->clock = 0.0f;
        e->emitClock = 0.0f;
        e->state = ParticleEmitterInstance::WaitingForDelay;
    }
    // Both calls are virtual, so the full class can restart what it has attached and run its
    // prewarm. They come after the emitters are cleared, so that they start from clocks at zero.
    RestartAttachments();
    StartEmitting();
    m_finished = false;
    m_halted = halted;
    return true;
}

void ParticleSystemInstance::AdvanceNow(float seconds)
{
    // The reset goes first, so that restarted emitters already receive this frame's seconds.
    ApplyReset();
    uint64_t work = 0;
    for (ParticleEmitterInstance* e : m_emitters)
    {
        // A halted instance counts no new particles, but its live ones still add to the work and
        // so keep moving until they die.
        if (!m_halted)
            e->UpdateEmission(seconds);
        work += uint64_t(e->spawnCount) + e->liveCount;
    }
    // Blocks are reserved after every emitter has counted its spawns and before any of them emits,
    // because Emit fills what was reserved.
    for (uint32_t i = 0; i < m_streams.Count(); ++i)
        m_streams[i].ReserveBlocks();
    // Without particles to release or move, the boxes and counts stay as the last gather left
    // them. The frame in which the last particle dies still has work, since it was live when
    // counted, so the counts reach zero before this branch is skipped.
    if (work > 0)
    {
        EmptyBounds(m_positionBounds);
        EmptyBounds(m_extentBounds);
        ParticleEmitOutputs none;
        for (ParticleEmitterInstance* e : m_emitters)
        {
            e->Emit(seconds, *m_effect, nullptr, 0, false, none);
            e->GatherBounds();
            if (e->liveCount == 0)
                continue;
            m_positionBounds.minimum = fLane::Min(m_positionBounds.minimum, e->positionMin);
            m_positionBounds.maximum = fLane::Max(m_positionBounds.maximum, e->positionMax);
            m_extentBounds.minimum = fLane::Min(m_extentBounds.minimum, e->extentMin);
            m_extentBounds.maximum = fLane::Max(m_extentBounds.maximum, e->extentMax);
        }
        GatherCounts();
    }
    // This is set even on an idle frame; until the first advance AddToViews submits nothing.
    m_dataReady = true;
}

void ParticleSystemInstance::CountStreams()
{
    m_spriteCount = m_modelCount = m_activeStreams = 0;
    for (uint32_t i = 0; i < m_streams.Count(); ++i)
    {
        ParticleStream& s = m_streams[i];
        // Blocks emptied by this advance are given back here, before the counts are used for
        // drawing.
        s.ReleaseFreeBlocks();
        if (s.def->type->renderType == 1)
            m_modelCount += s.liveCount;
        else if (s.liveCount != 0)
        {
            m_spriteCount += s.liveCount;
            // The masks have 32 bits and a shift by 32 or more is undefined, so later streams add
            // to the count without setting a bit.
            if (i < 32)
                m_activeStreams |= 1u << i;
        }
    }
}

void ParticleSystemInstance::RefreshDrawRecords()
{
    for (ParticleDrawRecord& r : m_drawRecords)
    {
        __m128 lo = fLane::Splat(kInstanceHuge), hi = fLane::Splat(-kInstanceHuge);
        r.particleTotal = 0;
        for (uint32_t k = 0; k < r.entryCount; ++k)
        {
            ParticleDrawEntry& entry = r.entries[k];
            entry.activeStreamMask = entry.streamMask & m_activeStreams;
            entry.particleCount = 0;
            // Clearing the lowest set bit each round visits only the active streams: 0b101 gives
            // stream 0, then stream 2.
            for (uint32_t bits = entry.activeStreamMask; bits; bits &= bits - 1)
            {
                const ParticleStream& s = m_streams[uint32_t(__builtin_ctz(bits))];
                entry.particleCount += s.liveCount;
                lo = fLane::Min(lo, s.positionMin);
                hi = fLane::Max(hi, s.positionMax);
            }
            r.particleTotal += entry.particleCount;
        }
        // A record without an active stream ends with a total of 0 and an inverted box, so readers
        // should test the total before using the bounds.
        r.boundsMin = fVector4(lo);
        r.boundsMax = fVector4(hi);
    }
}

// An emitter that has finished but still has three live particles is not done. Without emitters
// the answer is true.
bool ParticleSystemInstance::EmittersDone() const
{
    for (const ParticleEmitterInstance* e : m_emitters)
        if (e->state != ParticleEmitterInstance::Finished || e->liveCount != 0)
            return false;
    return true;
}

void ParticleSystemInstance::GatherCounts()
{
    // The order matters: RefreshDrawRecords reads the active stream mask that CountStreams has
    // just built.
    CountStreams();
    RefreshDrawRecords();
    // Once a finite instance has finished, the answer is kept until Restart or a reset clears it.
    // For the others it is asked anew at each gather, so it can turn false again.
    if (!(m_finite && m_finished))
        m_finished = EmittersDone();
    // Published last and with release order: a thread that reads this count through the acquire
    // load in CountSpriteParticles also sees the draw records and boxes written before it.
    m_spriteCountForDraw.store(m_spriteCount, std::memory_order_release);
}

void ParticleSystemInstance::UpdateMaterials()
{
    // The first update makes each model stream's material set, as it resolves the slots.
    if (m_materials.pending)
        for (uint32_t i = 0; i < m_streams.Count(); ++i)
        {
            ParticleStream& s = m_streams[i];
            // A stream that already has its set is passed over, so repeating this while materials
            // are pending does not allocate a second one.
            if (s.def->type->renderType == 1 && s.modelData && !s.modelMaterials)
                s.modelMaterials = MakeModelMaterials(s.modelData, fMaterialSystem::Library(), m_context);
        }
    const uint32_t add = m_materials.Update(*m_effect, fMaterialSystem::Library(), m_context, (m_flags & ParticleInstanceFlags::kModels) != 0);
    // The layer mask is replaced by the latest result, while the render mask only gains bits here.
    m_renderLayerMask = m_materials.materials.layerMask;
    m_renderMask |= add;
}

// The start value lets a caller chain counts over several instances. This class has no children,
// so the second argument is ignored. The plain members read here belong to the thread that
// gathers; the sprite count below is the one to read from elsewhere.
uint32_t ParticleSystemInstance::CountParticles(uint32_t start, bool) const { return start + m_spriteCount + m_modelCount; }

uint32_t ParticleSystemInstance::CountSpriteParticles(uint32_t start, bool) const
{
    return start + m_spriteCountForDraw.load(std::memory_order_acquire);
}

uint32_t ParticleSystemInstance::CountModelParticles(uint32_t start, bool) const { return start + m_modelCount; }

void ParticleSystemInstance::AddToViews(fRenderView* view, uint32_t, uint32_t flags)
{
    if (!m_dataReady || !(flags & m_renderMask))
        return;
    // Sprites have to match the view's flags twice, through the render mask above and the
    // materials' layer mask here; models need only the first.
    if (m_renderer && CountSpriteParticles(0, false) > 0 && (flags & m_renderLayerMask))
        m_renderer->AddToView(view, this);
    // Model particles go to the world's model draws once a frame, whichever view asks first:
    // the atlas draws them in every view that sees the frame's submissions.
    if (m_modelCount > 0 && !m_materials.modelsSubmitted)
    {
        m_materials.modelsSubmitted = true;
        if (m_drawParameters)
            for (ParticleEmitterInstance* e : m_emitters)
                e->SubmitModelParticles(*m_drawParameters);
    }
}

void ParticleSystemInstance::SetPosition(const fVector4& position)
{
    m_position = position;
    for (ParticleEmitterInstance* e : m_emitters)
        e->SetPosition(position);
}

void ParticleSystemInstance::SetRotation(const fQuaternion& rotation)
{
    m_rotation = rotation;
    for (ParticleEmitterInstance* e : m_emitters)
        e->rotation = rotation;
}

void ParticleSystemInstance::SetDirection(const fVector4& direction)
{
    // The direction becomes the Y axis, and a zero direction falls back to +Y. X is perpendicular
    // to it and to world up; when the two are parallel their cross product vanishes and (1, 0, 0)
    // is used. For (0, -1, 0) this gives x = (1, 0, 0) and z = (0, 0, -1), a true rotation and not
    // a mirror image.
    const __m128 y = Unit3(fLane::WithW(direction.m, 0.0f), _mm_setr_ps(0, 1, 0, 0));
    const __m128 x = Unit3(fLane::Cross3(_mm_setr_ps(0, 1, 0, 0), y), _mm_setr_ps(1, 0, 0, 0));
    // X and Y are unit and perpendicular, so their cross product needs no normalising.
    const __m128 z = fLane::Cross3(x, y);
    fQuaternion q;
    fQuaternion::FromRotation(q, fRotation{fVector3(x), fVector3(y), fVector3(z)});
    SetRotation(q);
}

void ParticleSystemInstance::SetRotationFromAngles(float x, float y, float z)
{
    fVector4 c;
    // The sines are returned and the cosines come back through the first argument. The angles are
    // halved because a quaternion holds half angles: a half turn about X gives (1, 0, 0, 0).
    const fVector4 s = fSinCosV(c, fVector4(x * 0.5f, y * 0.5f, z * 0.5f, 0.0f));
    const float sx = s.f[0], sy = s.f[1], sz = s.f[2], cx = c.f[0], cy = c.f[1], cz = c.f[2];
    // This is the product Y times X times Z written out, so a vector is turned about Z first, then
    // X, then Y. Changing one sign changes the order of the rotations.
    SetRotation(fQuaternion(sx * cy * cz + cx * sy * sz, cx * sy * cz - sx * cy * sz, cx * cy * sz - sx * sy * cz,
                            cx * cy * cz + sx * sy * sz));
}

void ParticleSystemInstance::SetTransform(const fTransform& transform)
{
    fQuaternion q;
    fQuaternion::FromRotation(q, fRotation{transform.R, transform.U, transform.F});
    SetWorldTransform(transform, q);
}

void ParticleSystemInstance::SetWorldTransform(const fTransform& transform, const fQuaternion& rotation)
{
    // An instance in fixed space ignores its owner's movement altogether.
    if (m_flags & ParticleInstanceFlags::kFixedSpace)
        return;
    // The transform is applied to the present position, not set in its place, so repeated calls
    // add up: moving by (1, 0, 0) twice shifts the instance by 2. The position's w is carried over
    // unchanged.
    SetPosition(fVector4(fLane::WithW(transform.TransformPoint(fVector3(m_position.m)).m, m_position.f[3])));
    SetRotation(Multiply(rotation, m_rotation));
    // Particles simulated in world space do not follow the instance by themselves, so their
    // records are moved below; for the rest the emitters' new placement is enough.
    if (!(m_flags & ParticleInstanceFlags::kWorldSpace))
        return;
    for (uint32_t i = 0; i < m_streams.Count(); ++i)
        for (ParticleBlock* b = m_streams[i].firstActive; b; b = b->next)
            for (uint32_t k = 0; k < b->liveCount; ++k)
            {
                ParticleRecord& p = b->records[k];
                // Positions take the whole transform, translation included; velocities are
                // directions and are only rotated.
                Store3(p.position, transform.TransformPoint(fVector3(Load3(p.position))).m);
                Store3(p.velocity, Rotate(rotation, Load3(p.velocity)));
            }
}

void ParticleSystemInstance::GetLocalBounds(ParticleBoundsPair& out) const
{
    // The default is a cube from -1 to 1 around the instance, which is also the answer for local
    // space.
    out.minimum = fVector4(-1.0f, -1.0f, -1.0f, -1.0f);
    out.maximum = fVector4(1.0f, 1.0f, 1.0f, 1.0f);
    if (LocalSpace())
        return;
    __m128 lo = fLane::Splat(kInstanceHuge), hi = fLane::Splat(-kInstanceHuge);
    for (const ParticleEmitterInstance* e : m_emitters)
    {
        lo = fLane::Min(lo, e->positionMin);
        hi = fLane::Max(hi, e->positionMax);
    }
    const fLaneValue extent(hi - lo);
    // 8 is the volume of the default 2 by 2 by 2 cube, so the real box is used only when it is
    // larger: extents (4, 4, 1) give 16 and are taken, (10, 10, 0.05) give 5 and are not. Without
    // emitters the extents are negative and so is their product, which keeps the default.
    if (extent.f[0] * extent.f[1] * extent.f[2] > 8.0f)
    {
        // The emitters' boxes are in world space, so the position is taken off to make them
        // relative to the instance.
        out.minimum = fVector4(lo - m_position.m);
        out.maximum = fVector4(hi - m_position.m);
    }
}

void ParticleSystemInstance::Halt()
{
    // A halted emitter releases nothing: what the last clock step owed is dropped with it.
    for (ParticleEmitterInstance* e : m_emitters)
    {
        e->state = ParticleEmitterInstance::Finished;
        e->spawnCount = 0;
    }
    // The streams hold their own share of the owed spawns, so it is cleared too; otherwise the
    // next ReserveBlocks would still see the request.
    for (uint32_t i = 0; i < m_streams.Count(); ++i)
        m_streams[i].spawnRequest = 0;
    m_halted = 1;
}

// Live particles are left alone and the new ones join them; a reset, by contrast, kills them
// first.
void ParticleSystemInstance::Restart()
{
    for (ParticleEmitterInstance* e : m_emitters)
    {
        e->state = ParticleEmitterInstance::WaitingForDelay;
        e->clock = 0.0f;
        e->emitClock = 0.0f;
    }
    m_halted = 0;
    // A restarted instance has work again (a finite one would otherwise keep its old answer).
    m_finished = false;
}

// Only the switches are cleared; the colour last set stays stored in the instance and its streams.
void ParticleSystemInstance::ClearColourOverride()
{
    m_colourOverride = false;
    for (uint32_t i = 0; i < m_streams.Count(); ++i)
        m_streams[i].colourOverride = 0;
}

void ParticleSystemInstance::SetVelocity(const fVector4& velocity)
{
    m_velocity = velocity;
    for (ParticleEmitterInstance* e : m_emitters)
        e->velocity = velocity;
}

void ParticleSystemInstance::SetEmitterScale(const fVector4& scale)
{
    m_emitterScale = scale;
    for (ParticleEmitterInstance* e : m_emitters)
        e->scale = scale;
}

void ParticleSystemInstance::SetRateMultiplier(float multiplier)
{
    m_rateMultiplier = multiplier;
    for (ParticleEmitterInstance* e : m_emitters)
        e->rateScale = multiplier;
}

void ParticleSystemInstance::SetVariant(uint32_t index)
{
    // A script's index past the effect's frame table names no frame: nothing changes.
    if (index >= m_effect->directory.frameCount)
        return;
    // Streams whose type does not choose its frame by variant keep their own frame.
    for (uint32_t i = 0; i < m_streams.Count(); ++i)
        if (m_streams[i].def->type->frameByVariant)
            m_streams[i].variantIndex = index;
}

void ParticleSystemInstance::SetVariantByName(const SymbolHandle& name)
{
    const char* text = name.GetText();
    if (!text)
        return;
    // The search ignores case and does not stop at a match, so of several frames with the same
    // name the last one wins. An unknown name changes nothing.
    uint32_t found = ~0u;
    for (uint32_t i = 0; i < m_effect->directory.frameCount; ++i)
        if (m_frames[i].name && strcasecmp(m_frames[i].name, text) == 0)
            found = i;
    if (found != ~0u)
        SetVariant(found);
}

void ParticleSystemInstance::SetColourOverride(uint32_t rgba, uint32_t flags)
{
    // The bytes are copied in memory order, so on a little-endian machine 0x11223344 is stored as
    // 44 33 22 11. The colour is stored even when flags is 0; any other value switches the
    // override on.
    std::memcpy(m_overrideColour, &rgba, 4);
    m_colourOverride = flags != 0;
    for (uint32_t i = 0; i < m_streams.Count(); ++i)
    {
        std::memcpy(m_streams[i].overrideColour, m_overrideColour, 4);
        m_streams[i].colourOverride = m_colourOverride ? 1 : 0;
    }
}
