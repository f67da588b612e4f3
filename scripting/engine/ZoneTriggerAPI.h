// api.zonetrigger: trigger zones (spheres and oriented boxes) registered under the name of a
// tracked thing, tested against its pushed positions (optionally through a viewing cone) by fiber
// tasks, and enter and leave callbacks run when a script dispatches them.
// Threading: every method runs on the game thread. At most four zone tests run at once on the
// task workers, each over the zones of one name (split into parts over disjoint zones); a name is
// tested at most once between two dispatches, so no two tests touch one zone. Whatever changes
// zones or reads their state waits for all four tests first; the one thing a test reads that the
// game thread writes meanwhile, a zone's callback bits, is atomic. No lock is taken.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/tasks/TaskTypes.h"
#include "script/host/binding/LuaAPI.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace Kestro::LuaScript::API
{
class ZoneTrigger : public LuaAPI
{
public:
    static constexpr uint32_t kSlotCount = 4;
    // A test of many zones is split into parts of at least kMinChunkZones zones (at most
    // kMaxChunks parts, larger beyond that); a slot's counter holds its parts not yet tested.
    // Helper tasks, at most one per worker (kMaxHelpers) over all slots, take untaken parts of
    // any slot one at a time until none is left, as does the game thread when it waits for the
    // tests: whichever threads are running share the work however many of them the machine lets
    // run, and a push finding enough helpers still searching schedules none. Each task thread
    // (the workers and the game thread) has a lane, the same parts of every test of a name, which
    // it takes before any other: a name's zones then stay in the caches of the threads that test
    // them round after round.
    static constexpr uint32_t kMaxChunks = 32;
    static constexpr uint32_t kMinChunkZones = 1024;
    static constexpr uint32_t kMaxHelpers = 8;
    static constexpr uint32_t kHelperBatches = 4;
    static constexpr uint32_t kFirstZoneId = 1000;

    ZoneTrigger() = default;
    ~ZoneTrigger() override;

    void RegisterModule(LuaStateHandle stateHandle) override;
    void BindModule(Kestro::Lua::lua_State* L, LuaRef table, const char* name) override;
    // Switches to the zone set of the context's world (made when missing); the set left behind
    // goes when it holds no zone.
    void Initialise(ScriptContext* context) override;
    // The world's zone set goes with it: a later world never sees its zones or callbacks.
    void OnWorldDestroyed(const void* world) override;

    // The operations behind the script methods. Without a current set (no world) registrations
    // give 0 and everything else does nothing; an id that names no zone of the set does nothing.
    uint32_t RegisterSphere(const char* name, const fVector3& centre, float radius, float coneRadius);
    uint32_t RegisterBox(const char* name, const fVector3& centre, const fVector3& size, const fTransform& transform,
                         float coneRadius);
    void Unregister(uint32_t id);
    void MoveZone(uint32_t id, const fVector3& centre);
    // Waits for the zone tests, so the answer includes every push made before.
    bool TestActive(uint32_t id);
    void SetEnterCallback(uint32_t id, const LuaRef& callback);
    void SetLeaveCallback(uint32_t id, const LuaRef& callback);
    void PushPosition(const char* name, const fVector3& position);
    // `angle` is the cone's half angle in radians; the cone test normalises `direction`.
    void PushPositionCone(const char* name, const fVector3& position, const fVector3& direction, float angle);
    // Leave callbacks, then enter callbacks with the last inside position, each pass in ascending
    // id order, called unprotected on L: an error ends the dispatch and reaches the caller.
    void DispatchCallbacks(Kestro::Lua::lua_State* L);
    void WaitForZoneTasks();

    // Whether the sphere (centre, radius) meets the cone from `apex` along `direction` with the
    // half angle `angle`; at a sine of 0 the cone is the ray from the apex, without an axis its apex.
    static bool SphereMeetsCone(const fVector3& centre, float radius, const fVector3& apex, const fVector3& direction,
                                float angle);
    // The id the next registration gets (one counter over every object and world).
    static uint32_t NextZoneId() { return s_nextZoneId.load(std::memory_order_relaxed); }
    uint64_t ZoneCount() const;
    uint64_t SetCount() const { return m_zoneSets.Size(); }

private:
    struct NameLess
    {
        bool operator()(const fStringA& a, const fStringA& b) const
        {
            return std::strcmp(a.CStr() ? a.CStr() : "", b.CStr() ? b.CStr() : "") < 0;
        }
    };
    static constexpr uint8_t kEnterCallback = 1;
    static constexpr uint8_t kLeaveCallback = 2;
    struct ZoneTracker;
    struct BoxShape
    {
        fTransform transform{};
        fVector3 halfExtents = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    };
    // A zone's sphere as the tests read it (for a box only the centre counts, as the centre of the
    // cone's sphere). Only the game thread writes these, with no test in flight, so every worker
    // keeps its own cached copy.
    struct ZoneSphere
    {
        float centre[3];
        float radiusSq;
    };
    // What a test needs beyond the sphere: the cone's sphere radius and the box (owned by its
    // Zone; null for a sphere).
    struct ZoneExtra
    {
        float coneRadius;
        const BoxShape* box;
    };
    // The zone's own record: what the game thread alone reads (name, callbacks) and where its
    // entry is.
    struct Zone
    {
        uint32_t id = 0;
        fVector3 centre = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
        fStringA name;
        LuaRef onEnter;
        LuaRef onLeave;
        ZoneTracker* tracker = nullptr;
        uint32_t index = 0;
        BoxShape box;
    };
    // A zone whose state a test changed while it had a callback, as the test saw it.
    struct ChangedZone
    {
        uint32_t id;
        Zone* zone;
    };
    struct ZoneTracker
    {
        // In ascending id order (registration appends, removal keeps the order); entry i of every
        // column below is `zones[i]`'s and `zones[i]->index` is i. The columns keep apart what
        // the tests only read from what they write, so a test moving to another worker pulls over
        // only the states.
        fArray<Zone*> zones;
        fArray<ZoneSphere> spheres;
        fArray<ZoneExtra> extras;
        // Written by the tests alone: (the set's epoch when a test last changed `inside`) << 1 |
        // inside. The zone counts as changed for the dispatch of that epoch only, so a dispatch
        // clears every zone's flag by moving the epoch on.
        fArray<uint64_t> states;
        // Which callbacks hold a function (kEnterCallback, kLeaveCallback). Written by the game
        // thread while a test may read it, so both go through atomic_ref.
        fArray<uint8_t> callbacks;
        uint32_t boxCount = 0;
        // The zones with a callback whose state a test changed since the last dispatch took
        // them, one list per part of a test (parts in zone order), each written only by the thread
        // testing that part: a dispatch visits these, not every zone. The lists in order hold one
        // run in ascending id order per test.
        struct alignas(64) ChangedList
        {
            fLiteArray<ChangedZone> zones;  // a line of its own: each is grown by its part's thread
        };
        ChangedList changedZones[kMaxChunks];
        // The lists above that a test since the last dispatch took them may have written: the
        // most parts of those tests. Set by the push, before its tasks run.
        uint32_t changedListCount = 0;
        // The position of the last test, in which every zone of the tracker took part.
        fVector3 testedAt = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
        uint8_t pushed = 0;
    };
    struct ZoneSet
    {
        ~ZoneSet();
        fTreeMap<fStringA, ZoneTracker*, NameLess> trackers;
        fTreeMap<uint32_t, Zone*> zonesById;
        // Changed zones a dispatch ended by a callback's error did not reach.
        fLiteArray<uint32_t> undispatchedIds;
        // Zones given a callback since the last dispatch began: a test may have seen them
        // without one and not listed them.
        fLiteArray<uint32_t> lateCallbackIds;
        // The epoch the tests pushed now record their changes under; a dispatch takes the
        // changes of the current epoch and moves it on.
        uint64_t epoch = 1;
        // Dispatches running over the set; a set dropped meanwhile is freed when the last ends.
        uint32_t dispatching = 0;
        bool dropped = false;
    };
    struct alignas(64) ZoneTestSlot
    {
        ZoneTracker* tracker = nullptr;
        fVector3 position = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
        fVector3 direction = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
        float angle = 0.0f;
        uint8_t cone = 0;
        uint64_t epoch = 0;
        // Part c starts at zone ZtChunkBegin(zoneCount, chunkCount, c).
        uint32_t zoneCount = 0;
        // Read before a part is taken only to choose one: a stale count picks another free part.
        std::atomic<uint32_t> chunkCount{0};
        // (test number << 32) | the parts taken, one bit each (the bits past chunkCount set): a
        // part is taken by setting its bit, so a thread that read the word of an earlier test of
        // the slot takes nothing of the next (unless it held the word over 2^32 tests). The fields
        // above are written before the word and stay until every part is tested (the slot's
        // counter is 0).
        std::atomic<uint64_t> claims{~uint64_t(0) >> 32};
    };
    class DispatchPin;

    // Tests untaken parts of any slot until none is left.
    static void HelperTask(void* userData);
    // Takes one untaken part, of the calling thread's lane first, and tests it; false when none is
    // left.
    bool TestOnePart(uint32_t lane, uint32_t lanes);
    // The calling thread's lane of `lanes`.
    static uint32_t Lane(uint32_t lanes);
    bool AnyPartUntaken() const;
    static void TestChunk(const ZoneTestSlot& slot, uint32_t chunk);
    // The index of a slot whose test is over, waiting for one when all are busy.
    uint16_t TakeFreeSlot();
    bool HelperBatchBusy(uint32_t batch) const;
    // Schedules helpers up to `wanted` searching at once.
    void AddHelpers(uint32_t wanted);
    ZoneTracker* FindTracker(const char* name) const;
    uint32_t Add(Zone* zone, const char* name, float radius, float coneRadius, bool box);
    void SetCallback(uint32_t id, const LuaRef& callback, uint8_t bit);
    Zone* FindZone(uint32_t id) const;
    void Push(const char* name, const fVector3& position, const fVector3* direction, float angle);
    // Frees the set now, or marks it for its last dispatch to free.
    void Drop(ZoneSet* set);

    static std::atomic<uint32_t> s_nextZoneId;

    // By world: what the context answered for the world's own service type (the context itself
    // when it answers for none).
    fTreeMap<const void*, ZoneSet*> m_zoneSets;
    ZoneSet* m_currentSet = nullptr;
    const void* m_currentKey = nullptr;
    ZoneTestSlot m_slots[kSlotCount];
    TaskCounter m_taskCounters[kSlotCount];
    uint32_t m_testNumber = 0;
    // Helper tasks are scheduled in batches; a batch's records are free again once its counter
    // (its tasks not yet ended) is 0.
    TaskRecord m_helperRecords[kHelperBatches][kMaxHelpers];
    TaskCounter m_helperCounters[kHelperBatches];
    // The scheduler run the helpers were queued in: those of an earlier run were forgotten with it.
    uint32_t m_helperRun = 0;
    // Helpers scheduled and not yet past their last search. A helper stops counting itself before
    // its last look for parts and a push counts them after publishing its parts, so one of the
    // two sees the other: parts pushed while the last helpers stop searching get helpers of their
    // own (when a batch is free; otherwise the game thread tests them when it waits).
    alignas(64) std::atomic<uint32_t> m_helpersSearching{0};
};
} // namespace Kestro::LuaScript::API

KESTRO_LUA_CLASS(Kestro::LuaScript::API::ZoneTrigger, "Kestro::LuaScript::API::ZoneTrigger", nullptr);
