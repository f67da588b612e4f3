// The guest brain's groups, needs, passes and decisions.
#include "Src/Game/Guests/GuestBrain.h"

#include "Src/Game/Guests/GuestWanderPointComponentManager.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/time/fRandom.h"
#include "kestro/src/core/worlds/World.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Runs the guests' groups. Each run of arriving guests becomes one group, whose members sit in
// consecutive slots shared by three parallel arrays: needs records, need values and thought
// memories. Advance moves the clock, decides the groups queued in m_decideNow, then goes round the
// group table for needs and again for decisions; each pass stops on a time budget and resumes from
// its own cursor next frame. Decide chooses between leaving, a destination, a wander point and
// idling, and passes the movement on to the crowd. The world outside is reached through m_links,
// whose callbacks may be unset.
KESTRO_LOG_CHANNEL(g_logGuests, "Guests");

namespace Game::Guests
{
namespace
{
const char* const kBehaviourNames[] = {"Idle", "Navigating", "Lost", "Queueing", "OnRide", "AtShop", "Count"};
const char* const kEndeavourNames[] = {"Idle", "Wander", "GuestDestination", "WaitAtExit", "Bin",
                                       "Bench", "ATM", "RejoinGroup", "LeavePark", "Count"};
constexpr uint32_t kInitialGroups = 8192;
constexpr uint32_t kInitialGuests = 16384;

} // namespace

// Values past the known names fall on the last entry, so 6 or 200 both read "Count".
const char* GroupBehaviourName(uint32_t behaviour) { return kBehaviourNames[behaviour < 6 ? behaviour : 6]; }
const char* GroupEndeavourName(uint32_t endeavour) { return kEndeavourNames[endeavour < 9 ? endeavour : 9]; }

GuestBrainComponentManager::GuestBrainComponentManager() : ComponentManagerBase(fStringA("GuestBrain"))
{
    m_groups.resize(kInitialGroups);
    // One bit per group, 64 to a word: 8192 groups take 128 words.
    m_memberMarks.resize(kInitialGroups / 64);
    m_needs.reserve(kInitialGuests);
    m_values.reserve(kInitialGuests);
    m_memories.reserve(kInitialGuests);
    RegisterGroupMessageHandlers();
}

GuestBrainComponentManager::~GuestBrainComponentManager() = default;

void GuestBrainComponentManager::Init(ComponentManagerSet*, World* world, ScriptContextProvider*)
{
    ResourceContext* context = world ? world->GetResourceContext() : nullptr;
    if (!context)
        return;
    // The data stays with the content the world keeps loaded.
    ResourceReference settings{fStringA("Default:guestaisettings"), context};
    ResourceReference thoughts{fStringA("Default:guestthoughtdata"), context};
    m_settings = static_cast<const GuestAISettings*>(settings.Data());
    m_thoughts.Load(static_cast<const GuestThoughtData*>(thoughts.Data()));
    if (!m_settings)
        fLogError(g_logGuests, "Guests", "GuestBrain: no \"Default\" GuestAISettings resource; guests will neither update nor decide");
    else if (!m_thoughts.Loaded())
        fLogError(g_logGuests, "Guests", "GuestBrain: no \"Default\" GuestThoughtData resource; guests will neither update nor decide");
}

double GuestBrainComponentManager::NowMs() const
{
    // Without a budget clock, time is the sum of the fixed costs the passes add to m_workMs, so
    // the budgets then cut by amount of work and not by the machine's speed.
    return m_budgetClock ? m_budgetClock() : m_workMs;
}

float GuestBrainComponentManager::Since(float stamp) const
{
    float d = m_clock - stamp;
    // A stamp taken before the clock wrapped is larger than the clock. A stamp 1 s before the wrap
    // read 2 s after it gives a negative difference, and adding the wrap makes it 3 s.
    if (d < 0.0f)
        d += kClockWrap;
    return d;
}

// Searches from the cursor to the end of the table, then from the start up to the cursor, so freed
// ids are reused before the table grows. The lock keeps two callers from taking the same id.
uint32_t GuestBrainComponentManager::AllocateGroup()
{
    std::lock_guard<std::mutex> hold(m_allocateLock);
    const uint32_t size = uint32_t(m_groups.size());
    uint32_t found = kNoSlot;
    for (uint32_t i = m_allocateCursor; i < size && found == kNoSlot; ++i)
        if (!m_groups[i].allocated)
            found = i;
    for (uint32_t i = 0; i < m_allocateCursor && i < size && found == kNoSlot; ++i)
        if (!m_groups[i].allocated)
            found = i;
    if (found == kNoSlot)
    {
        m_groups.resize(size * 2);
        // Rounded up, so that every group has a bit. The first new id is the old size: a full
        // table of 8192 grows to 16384 and hands out 8192.
        m_memberMarks.resize((m_groups.size() + 63) / 64);
        found = size;
    }
    m_allocateCursor = found + 1;
    GuestGroupRecord& g = m_groups[found];
    // Clears whatever an earlier group with this id left behind.
    g = GuestGroupRecord();
    g.allocated = 1;
    g.cashInHand = 0;
    // Drawn once for the group's whole life; Decide uses it to place the group's length of stay
    // between the shortest and the longest.
    g.stayFactor = fRandomFloat(m_random);
    return found;
}

// Gives count consecutive slots, from the first free run that is long enough or else from the end
// of the arrays. A run of 5 at slot 100 asked for 3 answers 100 and stays on the list as 2 at slot
// 103.
uint32_t GuestBrainComponentManager::AllocateSlots(uint32_t count)
{
    for (size_t i = 0; i < m_freeRuns.size(); ++i)
    {
        auto& run = m_freeRuns[i];
        if (run.second < count)
            continue;
        const uint32_t first = run.first;
        run.first += count;
        run.second -= count;
        if (run.second == 0)
            m_freeRuns.erase(m_freeRuns.begin() + long(i));
        return first;
    }
    const uint32_t first = uint32_t(m_needs.size());
    // The three arrays grow together because one slot number indexes them all. Growing can move
    // them, so no pointer or reference into them may be held across this call.
    m_needs.resize(first + count);
    m_values.resize(first + count);
    m_memories.resize(first + count);
    return first;
}

void GuestBrainComponentManager::FreeSlots(uint32_t first, uint32_t count)
{
    // MeanNeeds tells free slots from used ones by the record's groupId, so the records are reset
    // here.
    for (uint32_t s = first; s < first + count; ++s)
        m_needs[s] = GuestNeedsRecord();
    // Neighbouring free runs are not joined, so a request longer than every single run goes to the
    // end of the arrays.
    m_freeRuns.push_back({first, count});
}

// Makes the batch entries from `from` up to, but not including, `to` the members of one group.
// They get one unbroken run of slots, since the group knows its members only by first and end.
void GuestBrainComponentManager::AddRun(uint32_t group, const Entity::NativeAddBatch& batch, uint64_t from,
                                        uint64_t to)
{
    GuestGroupRecord& g = m_groups[group];
    const uint32_t count = uint32_t(to - from);
    const uint32_t first = AllocateSlots(count);
    g.first = first;
    g.end = first + count;
    MarkMembers(group);
    // The stamps start at the present clock, so the first needs step does not charge the guests
    // for time before they came.
    g.lastNeedsUpdate = g.lastDecision = g.lastThoughtCollection = m_clock;
    // The limits start as wide as a float allows and narrow with each guest, so the group accepts
    // only what all its members do: 0.2 to 0.8 and 0.4 to 0.9 give 0.4 to 0.8. Guests without a
    // spec narrow nothing.
    float minI = -3.4028235e38f, maxI = 3.4028235e38f, comf = 3.4028235e38f, tol = 3.4028235e38f;
    for (uint64_t i = from; i < to; ++i)
    {
        const uint32_t slot = first + uint32_t(i - from);
        const auto* spec = static_cast<const GuestBrainSpec*>(batch[i].spec);
        m_slotOf[batch[i].entity] = slot;
        GuestNeedsRecord& r = m_needs[slot];
        r.spec = spec;
        r.guest = batch[i].entity;
        r.groupId = group;
        m_memories[slot].count = 0;
        AddThought(slot, 31, 0);
        // Needs left by SetLoadedNeeds win over random starting values. The zeroed timer makes the
        // next full Advance recompute the park averages, which would otherwise lag behind the
        // loaded guests.
        if (TakeLoadedNeeds(batch[i].entity, m_values[slot].needs))
            m_averagingTimer = 0.0f;
        else
            for (uint32_t j = 0; j < kNeedCount; ++j)
                m_values[slot].needs[j] = m_settings ? m_settings->needInitialMin[j] +
                                              fRandomFloat(m_random) * (m_settings->needInitialMax[j] - m_settings->needInitialMin[j])
                                        : 1.0f;
        if (spec)
        {
            minI = std::max(minI, spec->minRideIntensity);
            maxI = std::min(maxI, spec->maxRideIntensity);
            comf = std::min(comf, spec->maxRideNauseaComfortable);
            tol = std::min(tol, spec->maxRideNauseaTolerable);
        }
    }
    g.minIntensity = minI;
    g.maxIntensity = maxI;
    g.comfortableNausea = comf;
    g.tolerableNausea = tol;
    for (float& n : g.averageNeeds)
        n = 1.0f;
    // A group flagged keepsCash holds on to the cash already in its record. The flag is good for
    // one arrival and is cleared below.
    if (!g.keepsCash)
    {
        g.cashInHand = 2147483647u;
        g.cashInReserve = 0;
    }
    g.keepsCash = 0;
    ++m_groupCount;
    m_guestCount += count;
    // lastDecision was just set to now, so without this entry the group would stand until a whole
    // decision interval had passed.
    m_decideNow.push_back(group);
}

bool GuestBrainComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    // Cuts the batch into runs of neighbours with the same group id: 5, 5, 5, 9, 9 gives the
    // entries 0 to 2 to group 5 and 3 to 4 to group 9.
    uint64_t i = 0;
    while (i < batch.Count())
    {
        const auto* spec = static_cast<const GuestBrainSpec*>(batch[i].spec);
        const uint32_t group = spec ? spec->groupId : 0;
        uint64_t j = i + 1;
        while (j < batch.Count() && batch[j].spec &&
               static_cast<const GuestBrainSpec*>(batch[j].spec)->groupId == group)
            ++j;
        // Every id AllocateGroup hands out lies inside the table; one past it was never allocated
        // and would make the table as large as the id.
        if (group < m_groups.size())
            AddRun(group, batch, i, j);
        else
            fLogError(g_logGuests, "Guests", "GuestBrain: %u guests name group %u, which was never allocated; not added",
                      unsigned(j - i), unsigned(group));
        i = j;
    }
    return true;
}

void GuestBrainComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
    {
        auto it = m_slotOf.find(e);
        if (it == m_slotOf.end())
            continue;
        const uint32_t slot = it->second;
        const uint32_t group = m_needs[slot].groupId;
        m_slotOf.erase(it);
        GuestGroupRecord& g = m_groups[group];
        const uint32_t members = g.MemberCount();
        // The last member closes the group: its record is marked free for AllocateGroup and its
        // slot goes back.
        if (members <= 1)
        {
            PollRequest(g);
            g.behaviour = kBehaviourIdle;
            g.waiting = 1;
            g.requestToken = -1;
            g.previous = g.next = kNoSlot;
            g.first = g.end = kNoSlot;
            g.allocated = 0;
            UnmarkMembers(group);
            FreeSlots(slot, 1);
            // The id may be handed out again, so a decision still queued for the old group must
            // not reach the new one.
            m_decideNow.erase(std::remove(m_decideNow.begin(), m_decideNow.end(), group), m_decideNow.end());
            --m_groupCount;
        }
        else
        {
            // The others move, in order, into a run of their own.
            const uint32_t oldFirst = g.first;
            // Taken before the old run is freed, so the copy below cannot write over slots it has
            // yet to read. Removing slot 11 from a group at 10 to 13 moves 10, 12 and 13 into a
            // new run of three.
            const uint32_t first = AllocateSlots(members - 1);
            uint32_t to = first;
            for (uint32_t s = oldFirst; s < oldFirst + members; ++s)
            {
                if (s == slot)
                    continue;
                m_needs[to] = m_needs[s];
                m_values[to] = m_values[s];
                m_memories[to] = m_memories[s];
                // Every lookup by guest goes through this map, so it has to follow each move.
                m_slotOf[m_needs[to].guest] = to;
                ++to;
            }
            g.first = first;
            g.end = first + members - 1;
            FreeSlots(oldFirst, members);
        }
        --m_guestCount;
    }
}

void GuestBrainComponentManager::PollRequest(GuestGroupRecord& g)
{
    // A token of -1 means no request is open, so nothing holds the group back.
    if (g.requestToken == -1)
    {
        g.waiting = 0;
        return;
    }
    // With no link to ask, an open request counts as completed at once.
    if (!m_links.haveRequestsCompleted || m_links.haveRequestsCompleted(g.requestToken))
    {
        g.requestToken = -1;
        g.waiting = 0;
    }
}

// Requests made while a token is open share it, so one poll covers them all; a new token is taken
// only after PollRequest has cleared the old one.
int64_t GuestBrainComponentManager::Token(GuestGroupRecord& g)
{
    if (g.requestToken == -1)
        g.requestToken = m_links.nextRequestToken ? m_links.nextRequestToken() : 0;
    return g.requestToken;
}

void GuestBrainComponentManager::AddThought(uint32_t slot, uint32_t kind, EntityID reference)
{
    m_thoughts.AddThought(m_memories[slot], kind, reference);
}

void GuestBrainComponentManager::AddGroupThought(uint32_t group, uint32_t kind, EntityID reference)
{
    const GuestThoughtDefinition* def = m_thoughts.Definition(kind);
    if (!def || !Live(group))
        return;
    const GuestGroupRecord& g = m_groups[group];
    // Each member draws for itself, so a group thought may reach some members and not others.
    for (uint32_t s = g.first; s < g.end && g.first != kNoSlot; ++s)
        if (fRandomChance(m_random, def->groupChance))
            AddThought(s, kind, reference);
}

void GuestBrainComponentManager::UpdateNeeds(GuestGroupRecord& g, float dt)
{
    // Read without a test for null, so the settings must be loaded before this runs; Advance
    // checks Ready first.
    const GuestAISettings& s = *m_settings;
    // Four needs in one lane value and the last two in the low half of another.
    const __m128 stepA = _mm_mul_ps(_mm_set1_ps(dt), _mm_loadu_ps(s.needRate));
    // The two unused lanes have step, value and threshold zero, so they stay at zero throughout.
    const __m128 stepB = _mm_mul_ps(_mm_set1_ps(dt), _mm_setr_ps(s.needRate[4], s.needRate[5], 0.0f, 0.0f));
    const __m128 tA = _mm_loadu_ps(s.needThreshold);
    const __m128 tB = _mm_setr_ps(s.needThreshold[4], s.needThreshold[5], 0.0f, 0.0f);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    __m128 sumA = zero, sumB = zero;
    GuestNeedValues* values = m_values.data();
    for (uint32_t slot = g.first; slot < g.end; ++slot)
    {
        float* needs = values[slot].needs;
        const __m128 oldA = _mm_loadu_ps(needs);
        // Loads just two floats; a full four-lane load here would read past the guest's six needs.
        const __m128 oldB = _mm_loadl_pi(zero, reinterpret_cast<const __m64*>(needs + 4));
        const __m128 nowA = _mm_min_ps(_mm_max_ps(_mm_add_ps(oldA, stepA), zero), one);
        const __m128 nowB = _mm_min_ps(_mm_max_ps(_mm_add_ps(oldB, stepB), zero), one);
        _mm_storeu_ps(needs, nowA);
        _mm_storel_pi(reinterpret_cast<__m64*>(needs + 4), nowB);
        sumA = _mm_add_ps(sumA, nowA);
        sumB = _mm_add_ps(sumB, nowB);
        // Crossings are rare: a mask of the needs whose side of the threshold changed.
        uint32_t crossed = uint32_t(_mm_movemask_ps(_mm_xor_ps(_mm_cmplt_ps(nowA, tA), _mm_cmplt_ps(oldA, tA)))) |
                           (uint32_t(_mm_movemask_ps(_mm_xor_ps(_mm_cmplt_ps(nowB, tB), _mm_cmplt_ps(oldB, tB)))) & 3u) << 4;
        // Bit j stands for need j. Falling below the threshold adds thought 6 + j, reaching it
        // from below adds 18 + j: with a threshold of 0.3, need 4 going from 0.32 to 0.29 sets bit
        // 4 and adds thought 10.
        for (uint32_t j = 0; crossed != 0; ++j, crossed >>= 1)
            if (crossed & 1u)
                AddThought(slot, needs[j] < s.needThreshold[j] ? 6 + j : 18 + j, 0);
    }
    float sum[8];
    _mm_storeu_ps(sum, sumA);
    _mm_storeu_ps(sum + 4, sumB);
    // The group must have at least one member, or the averages divide by zero; the needs pass
    // skips groups without slots.
    const float members = float(g.end - g.first);
    for (uint32_t j = 0; j < kNeedCount; ++j)
        g.averageNeeds[j] = sum[j] / members;
    const float h = g.averageNeeds[kNeedHappiness];
    const float p = s.happinessPivot;
    // The rate grows with the distance from the pivot. With a pivot of 0.5, a happiness of 0.75
    // applies half of spendingRiseRate and 0.25 half of spendingFallRate. The tiny lower bound
    // keeps a pivot of 1 or 0 from dividing by zero.
    const float change = h >= p ? (h - p) * s.spendingRiseRate / std::max(1.0f - p, 1.1754944e-38f)
                                : (1.0f - h / std::max(p, 1.1754944e-38f)) * s.spendingFallRate;
    g.spendingFactor = ClampNeed(g.spendingFactor + change * dt);
}

void GuestBrainComponentManager::MeanNeeds(float out[6]) const
{
    double sum[6] = {};
    uint64_t counted = 0;
    // Ends as soon as every guest has been counted, which spares the free slots at the tail.
    for (size_t slot = 0; slot < m_needs.size() && counted < m_guestCount; ++slot)
    {
        if (m_needs[slot].groupId == kNoSlot)
            continue;
        for (uint32_t j = 0; j < kNeedCount; ++j)
            sum[j] += m_values[slot].needs[j];
        ++counted;
    }
    // A park without guests divides by one and answers zeros.
    const double n = double(std::max<uint64_t>(m_guestCount, 1));
    for (uint32_t j = 0; j < kNeedCount; ++j)
        out[j] = float(sum[j] / n);
}

void GuestBrainComponentManager::ComputeParkAverages()
{
    MeanNeeds(m_parkAverageNeeds);
}

// Finds the first marked id from `from` on, or answers `to` when there is none, looking at up to
// 64 ids at a time.
uint32_t GuestBrainComponentManager::NextMarked(uint32_t from, uint32_t to) const
{
    to = std::min<uint32_t>(to, uint32_t(m_memberMarks.size() * 64));
    for (uint32_t i = from; i < to;)
    {
        // The shift drops the marks below i, so the count of trailing zeros is the distance to the
        // next one: from 70, a mark at 75 leaves five zeros.
        const uint64_t bits = m_memberMarks[i >> 6] >> (i & 63);
        if (bits)
        {
            const uint32_t found = i + uint32_t(__builtin_ctzll(bits));
            return found < to ? found : to;
        }
        // Jumps to the start of the next word: 70 becomes 128.
        i = (i | 63) + 1;
    }
    return to;
}

void GuestBrainComponentManager::Advance(float dt)
{
    if (!Ready())
        return;
    m_clock += dt;
    if (m_clock >= kClockWrap)
        m_clock -= kClockWrap;

    const double pendingStart = NowMs();
    if (!m_decideNow.empty())
    {
        std::vector<uint32_t> list;
        // Swapped out first, because Decide may push to m_decideNow while this list is being
        // walked; such entries wait for the next frame.
        list.swap(m_decideNow);
        std::vector<uint32_t> kept;
        for (uint32_t id : list)
        {
            GuestGroupRecord* g = Group(id);
            // Groups that wait on a request or have no members yet stay on the list and are tried
            // again next frame.
            if (g && g->allocated && g->waiting == 0 && g->first != kNoSlot)
            {
                Decide(id);
                // Looked up afresh, since g would dangle if the table had grown during the
                // decision.
                m_groups[id].lastDecision = m_clock;
            }
            else
                kept.push_back(id);
        }
        // Decisions may have asked for more.
        kept.insert(kept.end(), m_decideNow.begin(), m_decideNow.end());
        m_decideNow.swap(kept);
    }
    const double pendingMs = NowMs() - pendingStart;

    const uint32_t size = uint32_t(m_groups.size());
    // Both passes go round the table from their cursors and visit the groups with members: the
    // marked ones are a superset of those, so walking the marks keeps the table's order. A pass
    // visits the marked ids from startId to the end and then from 0 until visit asks to stop, and
    // answers its next cursor: the id after the one it stopped at, or startId after a whole round.
    auto roundFrom = [&](uint32_t startId, auto visit) {
        uint32_t stoppedAfter = startId;
        auto pass = [&](uint32_t from, uint32_t to) {
            for (uint32_t id = NextMarked(from, to); id < to; id = NextMarked(id + 1, to))
                if (visit(id))
                {
                    // The cursor wraps with the table: stopping at 8191 of 8192 resumes at 0.
                    stoppedAfter = id + 1 == size ? 0 : id + 1;
                    return true;
                }
            return false;
        };
        if (!pass(startId, size))
            pass(0, startId);
        return stoppedAfter;
    };
    // Needs pass: round robin from the cursor, checked against the budget every 512 groups, and
    // never round more than once.
    {
        const double start = NowMs();
        const uint32_t startId = m_needsCursor % size;
        uint32_t updated = 0;
        m_needsCursor = roundFrom(startId, [&](uint32_t id) {
            GuestGroupRecord& g = m_groups[id];
            if (g.first == kNoSlot)
                return false;
            // The step is the group's own elapsed time, not dt, so a group the budget left out for
            // some frames catches up in one update.
            const float delta = Since(g.lastNeedsUpdate);
            // Polling here, ahead of the decision pass, lets a group whose request has finished
            // decide within the same frame.
            if (g.waiting)
                PollRequest(g);
            UpdateNeeds(g, delta);
            g.timeInPark += delta;
            g.lastNeedsUpdate = m_clock;
            m_workMs += kNeedsUpdateCostMs;
            if (onNeedsUpdated)
                onNeedsUpdated(uint32_t(&g - m_groups.data()));
            return ++updated % kNeedsCheckEvery == 0 && NowMs() - start >= kNeedsBudgetMs;
        });
    }

    // Decision pass: the due groups from the cursor, checked every 8 decisions. A decided group is
    // not due again, so the pass also ends once it is back at its starting id.
    {
        // Time spent on the queued decisions comes off this pass, but at least 1 ms remains so
        // that the other groups still get their turn.
        const double budget = std::max(kNeedsBudgetMs - pendingMs, 1.0);
        const double start = NowMs();
        const uint32_t startId = m_decisionCursor % size;
        uint32_t decided = 0;
        m_decisionCursor = roundFrom(startId, [&](uint32_t current) {
            GuestGroupRecord& g = m_groups[current];
            if (g.first == kNoSlot || g.waiting || Since(g.lastDecision) < kDecisionInterval)
                return false;
            Decide(current);
            m_groups[current].lastDecision = m_clock;
            return ++decided % kDecisionsCheckEvery == 0 && NowMs() - start >= budget;
        });
    }

    m_averagingTimer -= dt;
    if (m_averagingTimer <= 0.0f)
    {
        ComputeParkAverages();
        m_averagingTimer = 5.0f;
    }
}

// Works the choice out in local variables first and writes it to the group only at the end, after
// checking that the group can still take it.
void GuestBrainComponentManager::Decide(uint32_t group)
{
    m_workMs += kDecisionCostMs;
    if (onDecided)
        onDecided(group);
    GuestGroupRecord& g = m_groups[group];
    // A group already walking out keeps going and is not asked again.
    if (g.endeavour == kEndeavourLeavePark && g.behaviour == kBehaviourNavigating)
        return;
    const EntityID firstGuest = m_needs[g.first].guest;
    const uint8_t motionGraph = m_links.motionGraphFlag ? m_links.motionGraphFlag(firstGuest) : 0;
    uint8_t endeavour = kEndeavourIdle;
    EntityID target = 0, destination = 0;
    bool leave = false;
    // A group whose first guest has a motion-graph flag neither leaves nor picks a destination
    // here; it can only wander or idle.
    if (motionGraph == 0)
    {
        const double n = m_links.parkRating ? double(m_links.parkRating()) : 0.0;
        // The expected stay follows from the park rating and is spread to both sides. An expected
        // 1000 with a spread of 0.2 runs from 800 to 1200, and a stayFactor of 0.25 picks 900.
        const double e = std::pow(n, double(m_links.stayPower)) * double(m_links.stayBase);
        const double lo = e * (1.0 - double(m_links.staySpread)), hi = e * (1.0 + double(m_links.staySpread));
        const double stay = lo + double(g.stayFactor) * (hi - lo);
        const bool open = !m_links.parkOpen || m_links.parkOpen();
        // A closed park sends the group home whatever time it has left.
        leave = !open || double(g.timeInPark) >= stay;
    }
    GuestThoughtCollector* collector = nullptr;
    GuestThoughtCollector collected;
    if (leave)
    {
        endeavour = kEndeavourLeavePark;
        destination = m_links.firstExit ? m_links.firstExit() : 0;
    }
    else
    {
        if (Since(g.lastThoughtCollection) >= kThoughtCollectionInterval)
        {
            // Between collections the pointer stays null, and chooseDestination is then called
            // without a collector.
            collector = &collected;
            g.lastThoughtCollection = m_clock;
        }
        fVector3 from(0.0f, 0.0f, 0.0f);
        if (m_links.worldPosition)
            m_links.worldPosition(firstGuest, from);
        bool chosen = false;
        if (motionGraph == 0 && m_links.chooseDestination)
        {
            EntityID arrival = 0;
            const EntityID pick = m_links.chooseDestination(group, g, from, collector, arrival);
            // Zero means nothing suited the group, which then falls through to the wander points.
            if (pick != 0)
            {
                endeavour = kEndeavourGuestDestination;
                target = pick;
                destination = arrival;
                chosen = true;
            }
        }
        // The refusal keeps the group away for this one choice only.
        m_groups[group].refusedAt = 0;
        if (!chosen)
        {
            GuestWanderPointComponentManager* points = m_links.wanderPoints;
            // A wandering group keeps its point while that can still be reached; otherwise each
            // new decision could turn it round halfway.
            if (points && g.endeavour == kEndeavourWander && points->IsWanderPoint(g.target) &&
                points->IsWanderPointReachable(g.target, points->IsUsable(g.target), from))
            {
                endeavour = kEndeavourWander;
                target = destination = g.target;
            }
            else if (const EntityID point = points ? points->ChooseRandomWanderPoint(from, g.lastWanderPoint, &m_decisionRandom) : 0)
            {
                endeavour = kEndeavourWander;
                target = destination = point;
            }
        }
    }
    GuestGroupRecord& now = m_groups[group];
    // The callbacks above may have opened a request or changed the behaviour. Only an idle or
    // navigating group can take the choice; for others it is dropped, along with the collected
    // thoughts.
    if (now.waiting || (now.behaviour != kBehaviourIdle && now.behaviour != kBehaviourNavigating))
        return;
    if (collector && !collector->kinds.empty())
        for (uint32_t s = now.first; s < now.end; ++s)
        {
            // Each member draws its own thought from the collected ones, so members may differ.
            // The test for an empty list above keeps the remainder from dividing by zero.
            const uint64_t r = fRandom64(m_decisionRandom) % collector->kinds.size();
            AddThought(s, collector->kinds[r], collector->references[r]);
        }
    if (endeavour == kEndeavourIdle)
    {
        if (now.behaviour != kBehaviourIdle)
            LeaveBehaviour(group);
    }
    else
    {
        if (endeavour == kEndeavourLeavePark)
            AddGroupThought(group, 32, 0);
        // An idle group has to enter the crowd first; a navigating one is already walking there
        // and just gets a new destination.
        if (m_groups[group].behaviour == kBehaviourIdle)
            JoinCrowd(group, destination);
        else if (m_links.setGroupCrowdDestination)
            m_links.setGroupCrowdDestination(group, destination);
    }
    // Reached only when the choice was taken up; the early returns leave the previous endeavour
    // and target standing.
    m_groups[group].endeavour = endeavour;
    m_groups[group].target = target;
}

// Keeps a guest's needs until AddRun collects them, so it has to be called before the guest's
// component is added. A second call for the same guest replaces the first.
void GuestBrainComponentManager::SetLoadedNeeds(EntityID guest, const float needs[6])
{
    std::array<float, 6> kept;
    // NaN and infinity become 1, since a single one would spoil the group's and the park's
    // averages.
    for (uint32_t j = 0; j < kNeedCount; ++j)
        kept[j] = std::isfinite(needs[j]) ? ClampNeed(needs[j]) : 1.0f;
    std::lock_guard<std::mutex> hold(m_loadedNeedsLock);
    m_loadedNeeds[guest] = kept;
}

bool GuestBrainComponentManager::TakeLoadedNeeds(EntityID guest, float needs[6])
{
    std::lock_guard<std::mutex> hold(m_loadedNeedsLock);
    auto it = m_loadedNeeds.find(guest);
    if (it == m_loadedNeeds.end())
        return false;
    std::copy(it->second.begin(), it->second.end(), needs);
    // Handed out once, so a later guest with the same entity id does not inherit these needs.
    m_loadedNeeds.erase(it);
    return true;
}

// Null for an unknown guest. The pointer leads into m_values and lasts only until guests are next
// added or removed, as both can move the slots.
const float* GuestBrainComponentManager::FindGuestNeeds(EntityID guest) const
{
    auto it = m_slotOf.find(guest);
    return it == m_slotOf.end() ? nullptr : m_values[it->second].needs;
}

const GuestBrainSpec* GuestBrainComponentManager::FindGuestSpec(EntityID guest) const
{
    auto it = m_slotOf.find(guest);
    // This is the very pointer the batch carried, not a copy, so the spec must outlive the guest's
    // component.
    return it == m_slotOf.end() ? nullptr : m_needs[it->second].spec;
}

// Subject to the same limit as FindGuestNeeds: read it at once and do not keep it.
const GuestThoughtMemory* GuestBrainComponentManager::GetGuestThoughtMemory(EntityID guest) const
{
    auto it = m_slotOf.find(guest);
    return it == m_slotOf.end() ? nullptr : &m_memories[it->second];
}

// A copy in slot order, which stays good when the slots move; empty for an unknown group or one
// without members.
std::vector<EntityID> GuestBrainComponentManager::GetGroupGuests(uint32_t group) const
{
    std::vector<EntityID> out;
    const GuestGroupRecord* g = Group(group);
    if (g && g->first != kNoSlot)
        for (uint32_t s = g->first; s < g->end; ++s)
            out.push_back(m_needs[s].guest);
    return out;
}
} // namespace Game::Guests
