// The zone trigger script class: zone sets per world, the shape and cone tests, the fiber tasks
// that run them (four slots, one counter each) and the dispatch of the callbacks.
#include "scripting/engine/ZoneTriggerAPI.h"

#include "kestro/src/core/kestromath/fMathApprox.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/threads/ThreadContext.h"
#include "kestro/src/core/worlds/World.h"
#include "script/host/LuaScript.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>

using namespace Kestro::Lua;
using LuaScript::ArgumentContext;
using ZoneTriggerAPI = Kestro::LuaScript::API::ZoneTrigger;

namespace
{
const char kZoneTriggerLabel[] = "ZoneTrigger";

#define ZONE_METHOD(method) KESTRO_SCRIPT_METHOD(ZoneTriggerAPI, kZoneTriggerLabel, method)

float ZtDot3(const fVector3& a, const fVector3& b)
{
    return a.X() * b.X() + a.Y() * b.Y() + a.Z() * b.Z();
}

fVector3 ZtSub3(const fVector3& a, const fVector3& b)
{
    return fVector3(a.X() - b.X(), a.Y() - b.Y(), a.Z() - b.Z(), 0.0f);
}

fVector3 ZtZoneVector(const ArgumentContext& ctx, int i)
{
    const LuaScript::Float4 v = LuaScript::OptVector3(ctx, i, LuaScript::Float4{0.0f, 0.0f, 0.0f, 0.0f});
    return fVector3(v.x, v.y, v.z, 0.0f);
}

uint32_t ZtZoneId(const ArgumentContext& ctx)
{
    return LuaScript::OptUInt32(ctx, 1, 0);
}

// Registrations answer with the id, or nothing when no world is current.
int ZtPushId(lua_State* L, uint32_t id)
{
    if (id == 0)
        return 0;
    lua_pushinteger(L, lua_Integer(id));
    return 1;
}

int ZoneRegister(lua_State* L)
{
    ZONE_METHOD("Register");
    const char* name = LuaScript::OptString(ctx, 1, "");
    const fVector3 centre = ZtZoneVector(ctx, 2);
    const float radius = LuaScript::OptNumber(ctx, 3, 0.0f);
    const float coneRadius = LuaScript::OptNumber(ctx, 4, 0.0f);
    return ZtPushId(L, self->RegisterSphere(name, centre, radius, coneRadius));
}

int ZoneRegisterOOBB(lua_State* L)
{
    ZONE_METHOD("RegisterOOBB");
    const char* name = LuaScript::OptString(ctx, 1, "");
    const fVector3 centre = ZtZoneVector(ctx, 2);
    const fVector3 size = ZtZoneVector(ctx, 3);
    const fTransform* transform = LuaScript::OptObject<fTransform>(ctx, 4);
    // Without a fifth argument the cone's sphere encloses the box's size.
    const float coneRadius = ctx.count < 5 ? std::sqrt(ZtDot3(size, size)) : LuaScript::OptNumber(ctx, 5, 0.0f);
    if (!transform)
        return 0;
    return ZtPushId(L, self->RegisterBox(name, centre, size, *transform, coneRadius));
}

int ZoneUnregister(lua_State* L)
{
    ZONE_METHOD("Unregister");
    self->Unregister(ZtZoneId(ctx));
    return 0;
}

int ZoneMove(lua_State* L)
{
    ZONE_METHOD("MoveZone");
    const uint32_t id = ZtZoneId(ctx);
    self->MoveZone(id, ZtZoneVector(ctx, 2));
    return 0;
}

int ZoneTestActive(lua_State* L)
{
    ZONE_METHOD("TestActive");
    lua_pushboolean(L, self->TestActive(ZtZoneId(ctx)));
    return 1;
}

int ZoneOnEnterCallback(lua_State* L)
{
    ZONE_METHOD("OnEnterCallback");
    self->SetEnterCallback(ZtZoneId(ctx), LuaScript::OptFunction(ctx, 2));
    return 0;
}

int ZoneOnLeaveCallback(lua_State* L)
{
    ZONE_METHOD("OnLeaveCallback");
    self->SetLeaveCallback(ZtZoneId(ctx), LuaScript::OptFunction(ctx, 2));
    return 0;
}

int ZonePushPosition(lua_State* L)
{
    ZONE_METHOD("PushPosition");
    const char* name = LuaScript::OptString(ctx, 1, "");
    self->PushPosition(name, ZtZoneVector(ctx, 2));
    return 0;
}

int ZonePushPositionCone(lua_State* L)
{
    ZONE_METHOD("PushPositionCone");
    const char* name = LuaScript::OptString(ctx, 1, "");
    const fVector3 position = ZtZoneVector(ctx, 2);
    const fVector3 direction = ZtZoneVector(ctx, 3);
    self->PushPositionCone(name, position, direction, LuaScript::OptNumber(ctx, 4, 0.0f));
    return 0;
}

int ZoneDispatchCallbacks(lua_State* L)
{
    ZONE_METHOD("DispatchCallbacks");
    self->DispatchCallbacks(L);
    return 0;
}

const LuaScript::MethodEntry kZoneTriggerMethods[] = {
    {"Register", &ZoneRegister},
    {"RegisterOOBB", &ZoneRegisterOOBB},
    {"Unregister", &ZoneUnregister},
    {"MoveZone", &ZoneMove},
    {"TestActive", &ZoneTestActive},
    {"OnEnterCallback", &ZoneOnEnterCallback},
    {"OnLeaveCallback", &ZoneOnLeaveCallback},
    {"PushPosition", &ZonePushPosition},
    {"PushPositionCone", &ZonePushPositionCone},
    {"DispatchCallbacks", &ZoneDispatchCallbacks},
};

bool ZtHoldsFunction(const LuaRef& ref)
{
    return ref.Impl() && ref.Type() == LUA_TFUNCTION;
}

// A zone state word: the epoch of its last change above the inside bit.
constexpr uint64_t ZtChangedMark(uint64_t epoch)
{
    return epoch << 1;
}

bool ZtChangedIn(uint64_t state, uint64_t epoch)
{
    return (state & ~uint64_t(1)) == ZtChangedMark(epoch);
}
} // namespace

namespace Kestro::LuaScript::API
{
std::atomic<uint32_t> ZoneTrigger::s_nextZoneId{ZoneTrigger::kFirstZoneId};

bool ZoneTrigger::SphereMeetsCone(const fVector3& centre, float radius, const fVector3& apex, const fVector3& direction,
                                  float angle)
{
    // Worked in the plane of the axis and the centre, as distances to the cone's edge (along the
    // axis, off it): no step divides by the sine, so tiny and subnormal sines keep their precision
    // and a sine of 0 is the ray from the apex. The answer reads the sine and cos² only, so a half
    // angle past a right angle tests as its supplement, and a negative sine asks for the sphere
    // to lie wholly inside the cone.
    fVector1 cosine;
    const float s = fSinCos(cosine, fVector1(angle)).X();
    const float c = std::fabs(cosine.X());
    const fVector3 toCentre = ZtSub3(centre, apex);
    const float A = ZtDot3(toCentre, toCentre);
    const float dd = ZtDot3(direction, direction);
    if (!(dd > 0.0f))
        return A <= radius * radius; // no axis: the cone is its apex
    const float invLength = 1.0f / std::sqrt(dd);
    const fVector3 axis(direction.X() * invLength, direction.Y() * invLength, direction.Z() * invLength, 0.0f);
    const float along = ZtDot3(axis, toCentre);
    // The off-axis part as a vector, not sqrt(A - along²), which cancels near the axis.
    const fVector3 off(toCentre.X() - along * axis.X(), toCentre.Y() - along * axis.Y(),
                       toCentre.Z() - along * axis.Z(), 0.0f);
    const float perp = std::sqrt(ZtDot3(off, off));
    if (s < 0.0f)
        return perp * c + along * s <= -radius;
    // Past the apex's side of the edge's normal the nearest point of the cone is the apex itself.
    if (along * c + perp * s < 0.0f)
        return A <= radius * radius;
    // Signed distance from the centre to the edge: at most 0 inside the cone.
    return perp * c - along * s <= radius;
}

ZoneTrigger::ZoneSet::~ZoneSet()
{
    for (auto& entry : zonesById)
        delete entry.Value();
    zonesById.Clear();
    for (auto& entry : trackers)
        delete entry.Value();
    trackers.Clear();
}

// Keeps a set alive over a dispatch, also when a callback's error unwinds through it.
class ZoneTrigger::DispatchPin
{
public:
    DispatchPin(ZoneTrigger* owner, ZoneSet* set) : m_owner(owner), m_set(set) { ++set->dispatching; }
    ~DispatchPin()
    {
        if (--m_set->dispatching == 0 && m_set->dropped)
        {
            m_owner->WaitForZoneTasks();
            delete m_set;
        }
    }
    DispatchPin(const DispatchPin&) = delete;
    DispatchPin& operator=(const DispatchPin&) = delete;

private:
    ZoneTrigger* m_owner;
    ZoneSet* m_set;
};

ZoneTrigger::~ZoneTrigger()
{
    WaitForZoneTasks();
    // Helpers past their last part still read the slots' claim words; those of a scheduler that has
    // stopped never run.
    for (uint32_t b = 0; b < kHelperBatches; ++b)
        if (TaskScheduler::Get() && HelperBatchBusy(b))
            TaskScheduler::WaitForCounter(&m_helperCounters[b]);
    for (auto& entry : m_zoneSets)
        delete entry.Value();
    m_zoneSets.Clear();
}

void ZoneTrigger::RegisterModule(LuaStateHandle stateHandle)
{
    ::LuaScript::PreloadModule<ZoneTrigger>(stateHandle->State());
}

void ZoneTrigger::BindModule(lua_State* L, LuaRef table, const char* name)
{
    BindAs<ZoneTrigger>(L, table, name);
}

void ZoneTrigger::Initialise(ScriptContext* context)
{
    LuaAPI::Initialise(context);
    const void* key = nullptr;
    if (context)
    {
        key = context->FindService(::World::kServiceTypeId);
        if (!key)
            key = context;
    }
    if (key == m_currentKey && m_currentSet)
        return;
    if (m_currentSet && m_currentSet->zonesById.IsEmpty())
    {
        if (auto* node = m_zoneSets.Find(m_currentKey); node != m_zoneSets.End())
            m_zoneSets.Erase(node);
        Drop(m_currentSet);
    }
    m_currentSet = nullptr;
    m_currentKey = nullptr;
    if (!key)
        return;
    ZoneSet*& set = m_zoneSets.FindOrAdd(key);
    if (!set)
        set = new (std::nothrow) ZoneSet();
    if (!set)
    {
        m_zoneSets.Erase(m_zoneSets.Find(key));
        return;
    }
    m_currentSet = set;
    m_currentKey = key;
}

void ZoneTrigger::OnWorldDestroyed(const void* world)
{
    auto* node = m_zoneSets.Find(world);
    if (node == m_zoneSets.End())
        return;
    ZoneSet* set = node->Value();
    m_zoneSets.Erase(node);
    if (set == m_currentSet)
    {
        m_currentSet = nullptr;
        m_currentKey = nullptr;
    }
    Drop(set);
}

void ZoneTrigger::Drop(ZoneSet* set)
{
    // A test in flight may be reading the set's zones.
    WaitForZoneTasks();
    if (set->dispatching)
        set->dropped = true;
    else
        delete set;
}

void ZoneTrigger::WaitForZoneTasks()
{
    // The waiting thread first takes the parts no helper has taken yet: on a busy machine the
    // workers may come late, and a part tested here costs no task switch.
    const uint32_t lanes = TaskScheduler::WorkerCount() + 1;
    const uint32_t lane = Lane(lanes);
    while (TestOnePart(lane, lanes))
    {
    }
    // Every part left is being tested by a running thread, each at most one part from done.
    // Waiting about that long on the spot costs less than parking the fiber, whose thread may then
    // give its processor away to another process for a whole time slice.
    auto busy = [&] {
        for (const TaskCounter& counter : m_taskCounters)
            if (counter.Get() != 0)
                return true;
        return false;
    };
    constexpr auto kSpinLimit = std::chrono::microseconds(20);
    const auto until = std::chrono::steady_clock::now() + kSpinLimit;
    while (busy() && std::chrono::steady_clock::now() < until)
        fSpinBackoff(64);
    for (TaskCounter& counter : m_taskCounters)
        if (counter.Get() != 0)
            TaskScheduler::WaitForCounter(&counter);
}

ZoneTrigger::ZoneTracker* ZoneTrigger::FindTracker(const char* name) const
{
    if (!m_currentSet)
        return nullptr;
    // The map's own order (NameLess), searched with the C string: no string is made per push.
    const auto& trackers = m_currentSet->trackers;
    fRBNode* candidate = trackers.End();
    for (fRBNode* n = trackers.Root(); n;)
    {
        const fStringA& key = static_cast<decltype(trackers.Begin())>(n)->Key();
        if (std::strcmp(key.CStr() ? key.CStr() : "", name) < 0)
            n = n->right;
        else
        {
            candidate = n;
            n = n->left;
        }
    }
    if (candidate == trackers.End())
        return nullptr;
    auto* node = static_cast<decltype(trackers.Begin())>(candidate);
    const fStringA& key = node->Key();
    return std::strcmp(key.CStr() ? key.CStr() : "", name) == 0 ? node->Value() : nullptr;
}

ZoneTrigger::Zone* ZoneTrigger::FindZone(uint32_t id) const
{
    if (!m_currentSet)
        return nullptr;
    Zone* const* zone = m_currentSet->zonesById.FindValue(id);
    return zone ? *zone : nullptr;
}

uint32_t ZoneTrigger::Add(Zone* zone, const char* name, float radius, float coneRadius, bool box)
{
    ZoneSet* set = m_currentSet;
    zone->id = s_nextZoneId.fetch_add(1, std::memory_order_relaxed);
    zone->name = fStringA(name);
    set->zonesById.FindOrAdd(zone->id) = zone;
    ZoneTracker*& tracker = set->trackers.FindOrAdd(zone->name);
    if (!tracker)
        tracker = new ZoneTracker();
    zone->tracker = tracker;
    zone->index = uint32_t(tracker->zones.Count());
    tracker->zones.PushBack(zone);
    tracker->spheres.PushBack({{zone->centre.X(), zone->centre.Y(), zone->centre.Z()}, radius * radius});
    tracker->extras.PushBack({coneRadius, box ? &zone->box : nullptr});
    tracker->states.PushBack(0);
    tracker->callbacks.PushBack(0);
    tracker->boxCount += box ? 1 : 0;
    return zone->id;
}

uint32_t ZoneTrigger::RegisterSphere(const char* name, const fVector3& centre, float radius, float coneRadius)
{
    if (!m_currentSet)
        return 0;
    WaitForZoneTasks();
    auto* zone = new Zone();
    zone->centre = centre;
    return Add(zone, name, radius, coneRadius, false);
}

uint32_t ZoneTrigger::RegisterBox(const char* name, const fVector3& centre, const fVector3& size,
                                  const fTransform& transform, float coneRadius)
{
    if (!m_currentSet)
        return 0;
    WaitForZoneTasks();
    auto* zone = new Zone();
    zone->centre = centre;
    zone->box.halfExtents = fVector3(size.X() * 0.5f, size.Y() * 0.5f, size.Z() * 0.5f, 0.0f);
    zone->box.transform = transform;
    return Add(zone, name, 0.0f, coneRadius, true);
}

void ZoneTrigger::Unregister(uint32_t id)
{
    if (!m_currentSet)
        return;
    WaitForZoneTasks();
    auto* node = m_currentSet->zonesById.Find(id);
    if (node == m_currentSet->zonesById.End())
        return;
    Zone* zone = node->Value();
    ZoneTracker* tracker = zone->tracker;
    tracker->boxCount -= tracker->extras[zone->index].box ? 1 : 0;
    tracker->zones.Erase(zone->index);
    tracker->spheres.Erase(zone->index);
    tracker->extras.Erase(zone->index);
    tracker->states.Erase(zone->index);
    tracker->callbacks.Erase(zone->index);
    for (uint64_t i = zone->index; i < tracker->zones.Count(); ++i)
        tracker->zones[i]->index = uint32_t(i);
    for (uint32_t list = 0; list < tracker->changedListCount; ++list)
    {
        fLiteArray<ChangedZone>& changed = tracker->changedZones[list].zones;
        for (uint64_t i = 0; i < changed.Count(); ++i)
            if (changed[i].zone == zone)
            {
                changed.Erase(changed.begin() + i, changed.begin() + i + 1);
                break;
            }
    }
    if (tracker->zones.IsEmpty())
    {
        m_currentSet->trackers.Erase(m_currentSet->trackers.Find(zone->name));
        delete tracker;
    }
    m_currentSet->zonesById.Erase(node);
    delete zone;
}

void ZoneTrigger::MoveZone(uint32_t id, const fVector3& centre)
{
    WaitForZoneTasks();
    // A box keeps its box: only the centre of its cone sphere moves.
    if (Zone* zone = FindZone(id))
    {
        zone->centre = centre;
        float* at = zone->tracker->spheres[zone->index].centre;
        at[0] = centre.X(), at[1] = centre.Y(), at[2] = centre.Z();
    }
}

bool ZoneTrigger::TestActive(uint32_t id)
{
    WaitForZoneTasks();
    const Zone* zone = FindZone(id);
    return zone && (zone->tracker->states[zone->index] & 1) != 0;
}

void ZoneTrigger::SetEnterCallback(uint32_t id, const LuaRef& callback)
{
    SetCallback(id, callback, kEnterCallback);
}

void ZoneTrigger::SetLeaveCallback(uint32_t id, const LuaRef& callback)
{
    SetCallback(id, callback, kLeaveCallback);
}

void ZoneTrigger::SetCallback(uint32_t id, const LuaRef& callback, uint8_t bit)
{
    // No wait: a test reads only the entry's callback bits. One that read them before this change
    // did not list the zone, so a zone gaining a callback is listed here for the next dispatch.
    Zone* zone = FindZone(id);
    if (!zone)
        return;
    (bit == kEnterCallback ? zone->onEnter : zone->onLeave) = callback;
    std::atomic_ref<uint8_t> bits(zone->tracker->callbacks[zone->index]);
    const uint8_t before = bits.load(std::memory_order_relaxed);
    const uint8_t after = ZtHoldsFunction(callback) ? uint8_t(before | bit) : uint8_t(before & ~bit);
    bits.store(after, std::memory_order_relaxed);
    if (after & ~before)
        m_currentSet->lateCallbackIds.PushBack(id);
}

void ZoneTrigger::PushPosition(const char* name, const fVector3& position)
{
    Push(name, position, nullptr, 0.0f);
}

void ZoneTrigger::PushPositionCone(const char* name, const fVector3& position, const fVector3& direction, float angle)
{
    Push(name, position, &direction, angle);
}

void ZoneTrigger::Push(const char* name, const fVector3& position, const fVector3* direction, float angle)
{
    ZoneTracker* tracker = FindTracker(name ? name : "");
    if (!tracker || tracker->pushed)
        return;
    tracker->pushed = 1;
    const uint16_t index = TakeFreeSlot();
    ZoneTestSlot& slot = m_slots[index];
    slot.tracker = tracker;
    slot.position = position;
    slot.cone = direction != nullptr;
    slot.direction = direction ? *direction : fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    slot.angle = angle;
    slot.epoch = m_currentSet->epoch;
    // Every zone of the tracker takes part in this test, so a zone inside after it was last inside
    // here: this is the position its enter callback receives. No test of this tracker is in flight.
    tracker->testedAt = position;
    const uint32_t count = uint32_t(tracker->zones.Count());
    const uint32_t lanes = TaskScheduler::WorkerCount() + 1;
    uint32_t chunks = std::clamp(count / kMinChunkZones, 1u, kMaxChunks);
    // Whole lanes: every thread gets as many parts of the test as the others.
    if (chunks >= lanes)
        chunks -= chunks % lanes;
    slot.zoneCount = count;
    slot.chunkCount.store(chunks, std::memory_order_relaxed);
    tracker->changedListCount = std::max(tracker->changedListCount, chunks);
    // The slot is free: every part of its last test is tested, so no helper reads its fields.
    m_taskCounters[index].value.fetch_add(int32_t(chunks), std::memory_order_acq_rel);
    const uint64_t pastLast = chunks >= 32 ? 0 : ~uint64_t(0) << chunks;
    slot.claims.store((uint64_t(++m_testNumber) << 32) | (pastLast & 0xFFFFFFFFu), std::memory_order_seq_cst);
    // As many helpers as there are parts not yet tested, over every slot.
    uint32_t outstanding = 0;
    for (const TaskCounter& counter : m_taskCounters)
        outstanding += uint32_t(counter.Get());
    AddHelpers(std::min({outstanding, kMaxHelpers, TaskScheduler::WorkerCount()}));
}

uint16_t ZoneTrigger::TakeFreeSlot()
{
    // With every slot busy the game thread tests untaken parts itself before it waits: the
    // helpers may not run at all (no workers, or all of them busy).
    for (;;)
    {
        for (uint16_t i = 0; i < kSlotCount; ++i)
            if (m_taskCounters[i].Get() == 0)
                return i;
        const uint32_t lanes = TaskScheduler::WorkerCount() + 1;
        if (!TestOnePart(Lane(lanes), lanes))
            return TaskScheduler::WaitForAnyCounter(m_taskCounters, kSlotCount, 0);
    }
}

bool ZoneTrigger::HelperBatchBusy(uint32_t batch) const
{
    return m_helperCounters[batch].Get() != 0 && m_helperRun == TaskScheduler::RunNumber();
}

void ZoneTrigger::AddHelpers(uint32_t wanted)
{
    if (m_helperRun != TaskScheduler::RunNumber())
    {
        // Helpers of an earlier scheduler run never ran: nothing searches and every batch is free.
        for (TaskCounter& counter : m_helperCounters)
            counter.value.store(0, std::memory_order_relaxed);
        m_helpersSearching.store(0, std::memory_order_relaxed);
        m_helperRun = TaskScheduler::RunNumber();
    }
    const uint32_t searching = m_helpersSearching.load(std::memory_order_seq_cst);
    if (searching >= wanted)
        return;
    // Without a free batch the helpers still searching and the waiting game thread take the parts.
    for (uint32_t b = 0; b < kHelperBatches; ++b)
    {
        if (HelperBatchBusy(b))
            continue;
        const uint32_t count = wanted - searching;
        for (uint32_t h = 0; h < count; ++h)
        {
            TaskRecord& record = m_helperRecords[b][h];
            record = TaskRecord{};
            record.function = &ZoneTrigger::HelperTask;
            record.userData = this;
            record.name = "ZoneTrigger::HelperTask";
        }
        m_helpersSearching.fetch_add(count, std::memory_order_seq_cst);
        TaskScheduler::ScheduleBatch(m_helperRecords[b], count, &m_helperCounters[b]);
        return;
    }
}

void ZoneTrigger::HelperTask(void* userData)
{
    auto* self = static_cast<ZoneTrigger*>(userData);
    const uint32_t lanes = TaskScheduler::WorkerCount() + 1;
    const uint32_t lane = Lane(lanes);
    for (;;)
    {
        while (self->TestOnePart(lane, lanes))
        {
        }
        self->m_helpersSearching.fetch_sub(1, std::memory_order_seq_cst);
        if (!self->AnyPartUntaken())
            return;
        self->m_helpersSearching.fetch_add(1, std::memory_order_seq_cst);
    }
}

namespace
{
// The parts of `chunks` in lane `lane` of `lanes`: part c is in lane c * lanes / chunks.
uint32_t ZtLaneParts(uint32_t chunks, uint32_t lane, uint32_t lanes)
{
    const uint32_t lo = (lane * chunks + lanes - 1) / lanes;
    const uint32_t hi = ((lane + 1) * chunks + lanes - 1) / lanes;
    const uint32_t below = hi >= 32 ? ~0u : (1u << hi) - 1;
    return lo >= 32 ? 0 : below & ~((1u << lo) - 1);
}

// Where part `chunk` of `chunks` begins: on a multiple of 8 zones, so that no two parts write one
// cache line of the state column.
uint64_t ZtChunkBegin(uint64_t zones, uint64_t chunks, uint64_t chunk)
{
    return chunk >= chunks ? zones : (zones * chunk / chunks) & ~uint64_t(7);
}
} // namespace

uint32_t ZoneTrigger::Lane(uint32_t lanes)
{
    // Workers count from 0; the game thread (the Main queue's, past the workers) and any thread
    // outside the task system share the last lane.
    const int32_t index = fGetThreadContext().taskThreadIndex;
    return index < 0 ? lanes - 1 : uint32_t(index) % lanes;
}

bool ZoneTrigger::TestOnePart(uint32_t lane, uint32_t lanes)
{
    // First the lane's own parts of every slot, then those of the lanes after it, the last of a
    // lane first: a thread that came late finds the start of its lane still untaken, and a lane
    // whose thread does not come goes to the same thread round after round.
    for (uint32_t step = 0; step < lanes; ++step)
    {
        const uint32_t from = (lane + step) % lanes;
        for (uint32_t index = 0; index < kSlotCount; ++index)
        {
            ZoneTestSlot& slot = m_slots[index];
            uint64_t word = slot.claims.load(std::memory_order_acquire);
            for (;;)
            {
                const uint32_t wanted =
                    ~uint32_t(word) & ZtLaneParts(slot.chunkCount.load(std::memory_order_relaxed), from, lanes);
                if (wanted == 0)
                    break;
                const uint32_t part = step ? 31 - uint32_t(__builtin_clz(wanted)) : uint32_t(__builtin_ctz(wanted));
                if (slot.claims.compare_exchange_weak(word, word | (uint64_t(1) << part), std::memory_order_acq_rel,
                                                      std::memory_order_acquire))
                {
                    TestChunk(slot, part);
                    TaskScheduler::DecrementCounter(&m_taskCounters[index]);
                    return true;
                }
            }
        }
    }
    return false;
}

bool ZoneTrigger::AnyPartUntaken() const
{
    for (const ZoneTestSlot& slot : m_slots)
        if (uint32_t(slot.claims.load(std::memory_order_seq_cst)) != ~0u)
            return true;
    return false;
}

void ZoneTrigger::TestChunk(const ZoneTestSlot& slot, uint32_t chunk)
{
    ZoneTracker& tracker = *slot.tracker;
    // Each part has its own list, written only by the thread that took the part.
    fLiteArray<ChangedZone>& changed = tracker.changedZones[chunk].zones;
    const float px = slot.position.X(), py = slot.position.Y(), pz = slot.position.Z();
    const bool cone = slot.cone != 0;
    const uint64_t mark = ZtChangedMark(slot.epoch);
    const ZoneSphere* const spheres = tracker.spheres.begin();
    const ZoneExtra* const extras = tracker.extras.begin();
    uint64_t* const states = tracker.states.begin();
    uint8_t* const callbacks = tracker.callbacks.begin();
    // Whether a zone flips is as likely as not when the tracked thing moves across many zones:
    // the state is written without a branch on it.
    auto update = [&](uint64_t i, bool inside) {
        const uint64_t state = states[i];
        const uint64_t flipped = (state & 1) ^ uint64_t(inside);
        states[i] = state ^ ((state ^ (mark | uint64_t(inside))) & (uint64_t(0) - flipped));
        const uint64_t hasCallback = std::atomic_ref<uint8_t>(callbacks[i]).load(std::memory_order_relaxed) != 0;
        if (flipped & hasCallback)
            changed.PushBack({tracker.zones[i]->id, tracker.zones[i]});
    };
    const uint32_t chunks = slot.chunkCount.load(std::memory_order_relaxed);
    const uint64_t begin = ZtChunkBegin(slot.zoneCount, chunks, chunk);
    const uint64_t end = ZtChunkBegin(slot.zoneCount, chunks, chunk + 1);
    if (!cone && tracker.boxCount == 0)
    {
        // Plain pushes over spheres only: the sphere column alone is read.
        for (uint64_t i = begin; i < end; ++i)
        {
            const ZoneSphere& z = spheres[i];
            const float dx = px - z.centre[0], dy = py - z.centre[1], dz = pz - z.centre[2];
            update(i, dx * dx + dy * dy + dz * dz < z.radiusSq);
        }
        return;
    }
    for (uint64_t i = begin; i < end; ++i)
    {
        const ZoneSphere& z = spheres[i];
        const ZoneExtra& x = extras[i];
        bool inside;
        if (!x.box)
        {
            const float dx = px - z.centre[0], dy = py - z.centre[1], dz = pz - z.centre[2];
            inside = dx * dx + dy * dy + dz * dz < z.radiusSq;
        }
        else
        {
            // Bounds included; the box ignores the zone's centre.
            const fTransform& t = x.box->transform;
            const fVector3 d = ZtSub3(slot.position, t.P);
            const fVector3& h = x.box->halfExtents;
            inside = std::fabs(ZtDot3(t.R, d)) <= h.X() && std::fabs(ZtDot3(t.U, d)) <= h.Y() &&
                     std::fabs(ZtDot3(t.F, d)) <= h.Z();
        }
        if (cone && inside)
            inside = SphereMeetsCone(fVector3(z.centre[0], z.centre[1], z.centre[2], 0.0f), x.coneRadius, slot.position,
                                     slot.direction, slot.angle);
        update(i, inside);
    }
}

void ZoneTrigger::DispatchCallbacks(lua_State* L)
{
    ZoneSet* set = m_currentSet;
    if (!set)
        return;
    WaitForZoneTasks();
    DispatchPin pin(this, set);
    // The zones changed under this epoch are this dispatch's; tests pushed from now on (by a
    // callback) count for the next one. Moving the epoch on clears every flag this walk does not
    // reach.
    const uint64_t epoch = set->epoch++;
    auto& zones = set->zonesById;
    auto stateOf = [](Zone* zone) -> uint64_t& { return zone->tracker->states[zone->index]; };
    auto isChanged = [&](Zone* zone) { return ZtChangedIn(stateOf(zone), epoch); };
    auto isInside = [&](Zone* zone) { return (stateOf(zone) & 1) != 0; };
    // A callback that pushes a position is waited for before the zones are read again.
    auto call = [&](const LuaRef& callback, const fVector3* position) {
        const int base = lua_gettop(L);
        lua_checkstack(L, 2);
        callback.Push(L);
        if (position)
            lua_pushvector3(L, position->X(), position->Y(), position->Z());
        ::LuaScript::CallMultRet(L, position ? 1 : 0);
        lua_settop(L, base);
        WaitForZoneTasks();
    };
    // Only changed zones with a callback can have a call: the trackers' lists (each one run per
    // test in ascending id order, merged), those a dispatch ended by an error did not reach and
    // those given a callback since, looked up by id. The changed zones without a callback only
    // need their flag cleared, which the epoch does.
    auto byId = [](const ChangedZone& a, const ChangedZone& b) { return a.id < b.id; };
    uint64_t total = set->undispatchedIds.Count() + set->lateCallbackIds.Count();
    for (auto& entry : set->trackers)
        for (uint32_t list = 0; list < entry.Value()->changedListCount; ++list)
            total += entry.Value()->changedZones[list].zones.Count();
    fArray<ChangedZone> changed;
    changed.Reserve(total);
    auto addById = [&](fLiteArray<uint32_t>& ids) {
        for (uint32_t id : ids)
            if (Zone* const* zone = zones.FindValue(id))
                changed.PushBack({id, *zone});
        ids.Resize(0);
    };
    addById(set->undispatchedIds);
    addById(set->lateCallbackIds);
    std::sort(changed.begin(), changed.end(), byId);
    for (auto& entry : set->trackers)
    {
        const uint64_t middle = changed.Count();
        ZoneTracker* tracker = entry.Value();
        for (uint32_t list = 0; list < tracker->changedListCount; ++list)
        {
            fLiteArray<ChangedZone>& run = tracker->changedZones[list].zones;
            for (const ChangedZone& c : run)
                changed.PushBack(c);
            run.Resize(0);
        }
        tracker->changedListCount = 0;
        if (changed.Count() == middle)
            continue;
        // A tracker tested twice between two dispatches (once from a callback) holds two runs.
        if (!std::is_sorted(changed.begin() + middle, changed.end(), byId))
            std::sort(changed.begin() + middle, changed.end(), byId);
        if (middle)
            std::inplace_merge(changed.begin(), changed.begin() + middle, changed.end(), byId);
    }
    ChangedZone* const last =
        std::unique(changed.begin(), changed.end(), [](const ChangedZone& a, const ChangedZone& b) { return a.id == b.id; });
    changed.Erase(last, changed.end());

    // The pointers hold until the first callback runs: a callback may unregister its own zone or
    // any other (or register new ones), so from then on each zone is found again by its id.
    bool called = false;
    auto current = [&](const ChangedZone& c) -> Zone* {
        if (!called)
            return c.zone;
        Zone* const* zone = zones.FindValue(c.id);
        return zone ? *zone : nullptr;
    };
    // A callback may give a changed zone that had none a callback: the walk takes it in at its
    // place in id order, so it is reached when its id comes. Returns where `at` now stands.
    auto takeLateCallbacks = [&](uint64_t at) {
        for (uint32_t id : set->lateCallbackIds)
        {
            ChangedZone* place = std::lower_bound(changed.begin(), changed.end(), ChangedZone{id, nullptr}, byId);
            if (place != changed.end() && place->id == id)
                continue;
            const uint64_t index = uint64_t(place - changed.begin());
            changed.Insert(index, ChangedZone{id, nullptr});
            if (index <= at)
                ++at;
        }
        set->lateCallbackIds.Resize(0);
        return at;
    };
    // A callback's error ends the dispatch. The changed zones it did not reach stay changed for
    // the next one: those of the enter pass from the failing zone on, all of them when it failed
    // in the leave pass. The zones before it in the enter pass were cleared as the walk passed.
    struct KeepUndispatched
    {
        ZoneSet* set;
        uint64_t epoch;
        bool enterPass = false;
        uint32_t failedId = 0;
        bool done = false;
        ~KeepUndispatched()
        {
            if (done)
                return;
            for (auto& entry : set->trackers)
            {
                ZoneTracker* tracker = entry.Value();
                for (uint64_t i = 0; i < tracker->states.Count(); ++i)
                {
                    uint64_t& state = tracker->states[i];
                    if (!ZtChangedIn(state, epoch))
                        continue;
                    const uint32_t id = tracker->zones[i]->id;
                    if (enterPass && id < failedId)
                        state &= 1;
                    else
                    {
                        state = ZtChangedMark(set->epoch) | (state & 1);
                        set->undispatchedIds.PushBack(id);
                    }
                }
            }
        }
    } keep{set, epoch};
    // A callback that destroys the set's world ends the walk: no further callback of it runs.
    for (uint64_t i = 0; i < changed.Count() && !set->dropped; ++i)
    {
        Zone* zone = current(changed[i]);
        if (zone && isChanged(zone) && !isInside(zone) && ZtHoldsFunction(zone->onLeave))
        {
            called = true;
            keep.failedId = zone->id;
            call(zone->onLeave, nullptr);
            i = takeLateCallbacks(i);
        }
    }
    keep.enterPass = true;
    for (uint64_t i = 0; i < changed.Count() && !set->dropped; ++i)
    {
        Zone* zone = current(changed[i]);
        if (!zone || !isChanged(zone))
            continue;
        if (isInside(zone) && ZtHoldsFunction(zone->onEnter))
        {
            called = true;
            keep.failedId = zone->id;
            const fVector3 position = zone->tracker->testedAt;
            call(zone->onEnter, &position);
            i = takeLateCallbacks(i);
            // Only a zone still there is cleared.
            zone = current(changed[i]);
            if (!zone)
                continue;
        }
        if (isChanged(zone))
            stateOf(zone) &= 1;
    }
    keep.done = true;
    for (auto& entry : set->trackers)
        entry.Value()->pushed = 0;
}

uint64_t ZoneTrigger::ZoneCount() const
{
    return m_currentSet ? m_currentSet->zonesById.Size() : 0;
}
} // namespace Kestro::LuaScript::API

void LuaScript::ClassInfo<ZoneTriggerAPI>::Register(lua_State* L)
{
    CreateClassTable<ZoneTriggerAPI>(L);
    SetMethods(L, kZoneTriggerMethods);
}
