// The guest brain: per-guest needs and thought memories kept contiguous per group, per-group
// records of behaviour, endeavour, target, money and history, and the frame step that updates
// needs and lets idle groups decide, each pass bounded by a time budget read from an injectable
// clock and resumed at its cursor next frame. Behaviour changes queue component additions and
// removals on every member under one request token per group; a group with pending requests is
// neither re-decided nor changed.
#pragma once

#include "Src/Game/Guests/GuestThoughts.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/kestromath/fVector.h"
#include "kestro/src/core/time/fRandom.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Game::Guests
{
class GuestWanderPointComponentManager;
class GuestDestinationComponentManager;
class GuestInventoryComponentManager;
class ShopItemSource;
struct GuestDestinationRecord;

enum GroupBehaviour : uint8_t
{
    kBehaviourIdle = 0,
    kBehaviourNavigating = 1,
    kBehaviourLost = 2,
    kBehaviourQueueing = 3,
    kBehaviourOnRide = 4,
    kBehaviourAtShop = 5,
    kBehaviourCount = 6,
};
enum GroupEndeavour : uint8_t
{
    kEndeavourIdle = 0,
    kEndeavourWander = 1,
    kEndeavourGuestDestination = 2,
    kEndeavourWaitAtExit = 3,
    kEndeavourBin = 4,
    kEndeavourBench = 5,
    kEndeavourATM = 6,
    kEndeavourRejoinGroup = 7,
    kEndeavourLeavePark = 8,
    kEndeavourCount = 9,
};
enum GuestNeed : uint32_t
{
    kNeedHappiness = 0,
    kNeedEnergy,
    kNeedHunger,
    kNeedThirst,
    kNeedToilet,
    kNeedNausea,
    kNeedCount
};
inline float ClampNeed(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
const char* GroupBehaviourName(uint32_t behaviour);
const char* GroupEndeavourName(uint32_t endeavour);

constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
constexpr uint32_t kGroupHistory = 16;

// The "GuestBrain" specification (28 bytes).
struct GuestBrainSpec
{
    float minRideIntensity = 0.0f;
    float maxRideIntensity = 0.0f;
    float maxRideNauseaComfortable = 0.0f;
    float maxRideNauseaTolerable = 0.0f;
    uint8_t unused[8] = {};
    uint32_t groupId = 0;
};
static_assert(sizeof(GuestBrainSpec) == 28, "the GuestBrain specification is 28 bytes");

// The "guestaisettings" resource's data, read in place.
struct GuestAISettings
{
    float needRate[6];
    float needSatisfied[6];
    float needThreshold[6];
    float needWeight[6];
    float needInitialMin[6];
    float needInitialMax[6];
    float excitementWeight;
    float spendingSatisfied;
    float spendingUrgent;
    float shoppingWeight;
    float happinessPivot;
    float spendingRiseRate;
    float spendingFallRate;
    float spendingPerItem;
    float nauseaFactorAtTolerable;
    float currentTargetFactor;
    const float* repeatVisitFactorsRides;
    const float* repeatVisitFactorsOther;
    uint32_t repeatVisitMemoryRides;
    uint32_t repeatVisitMemoryOther;
    float cheapPriceFactor;
    float maxPriceRatio;
    float queueGuestCost;
    float queueLengthCost;
    float searchRadius;
};
static_assert(offsetof(GuestAISettings, repeatVisitFactorsRides) == 184, "guest AI settings layout");
static_assert(offsetof(GuestAISettings, searchRadius) == 224, "guest AI settings layout");

// A guest's identity in its slot; its six needs sit in a stream of their own, read by every needs
// pass, beside this one and the thought memories.
struct GuestNeedsRecord
{
    const GuestBrainSpec* spec = nullptr;
    EntityID guest = 0;
    uint32_t groupId = kNoSlot;  ///< kNoSlot marks a free slot
};
struct GuestNeedValues
{
    float needs[6] = {};
};

// The fields both passes touch come first, so that a pass reads one cache line per group.
struct alignas(64) GuestGroupRecord
{
    uint32_t first = kNoSlot;
    uint32_t end = kNoSlot;
    uint8_t allocated = 0;
    uint8_t endeavour = kEndeavourIdle;
    uint8_t behaviour = kBehaviourIdle;
    uint8_t waiting = 0;
    float lastNeedsUpdate = 0.0f;
    float lastDecision = 0.0f;
    float averageNeeds[6] = {1, 1, 1, 1, 1, 1};
    float spendingFactor = 1.0f;
    float timeInPark = 0.0f;
    int64_t requestToken = -1;
    EntityID target = 0;
    float lastThoughtCollection = 0.0f;
    float minIntensity = -3.4028235e38f;
    float maxIntensity = 3.4028235e38f;
    float comfortableNausea = 3.4028235e38f;
    float tolerableNausea = 3.4028235e38f;
    uint32_t cashInHand = 0;
    uint32_t cashInReserve = 0;
    float stayFactor = 0.0f;
    EntityID history[kGroupHistory] = {};
    EntityID lastWanderPoint = 0;
    // The destination whose queue had no room when the group arrived; its next choice leaves it
    // out. The group stands at that destination then, so choosing it again would arrive and be
    // refused at once, frame after frame, until the queue had room.
    EntityID refusedAt = 0;
    uint32_t previous = kNoSlot;
    uint32_t next = kNoSlot;
    // A group made again from a save keeps its saved cash when its members join.
    uint8_t keepsCash = 0;
    // A group made again from a save with the shop it was at or walking to: the first shop it
    // reaches after the load is counted against it (0 once counted, and for every other group).
    EntityID loadedShop = 0;

    uint32_t MemberCount() const { return first == kNoSlot ? 0u : end - first; }
};

// Candidate thoughts gathered by a destination search, handed out after the decision.
struct GuestThoughtCollector
{
    std::vector<uint16_t> kinds;
    std::vector<EntityID> references;
    void Add(uint16_t kind, EntityID reference)
    {
        kinds.push_back(kind);
        references.push_back(reference);
    }
};

// What the brain asks of the rest of the world. Every link may be empty: a missing one answers as
// the absent subsystem would (no position, nothing to queue on, always completed).
struct GuestBrainLinks
{
    // Component changes through the prefab manager; the token groups the additions of one group.
    std::function<int64_t()> nextRequestToken;
    std::function<bool(int64_t token)> haveRequestsCompleted;
    std::function<void(EntityID guest, const char* component, const void* spec, size_t specSize, int64_t token)>
        queueAddComponent;
    std::function<void(EntityID guest, const char* component)> queueRemoveComponent;
    std::function<void(EntityID guest)> destroyEntity;
    std::function<bool(EntityID entity, fVector3& position)> worldPosition;
    // The first member's motion-graph flag (GuestData).
    std::function<uint8_t(EntityID guest)> motionGraphFlag;
    std::function<bool()> parkOpen;
    // The park rating value and the stay curve (base, power, spread) of its settings.
    std::function<uint64_t()> parkRating;
    float stayBase = 0.0f, stayPower = 0.0f, staySpread = 0.0f;
    // The first exit of the park (0 for none).
    std::function<EntityID()> firstExit;
    // The park's cash.
    std::function<void(int64_t delta)> addCash;
    // Queue answers (absent subsystems: no queue).
    std::function<bool(EntityID ride, uint32_t members)> canGroupJoinQueue;
    std::function<bool(EntityID facility)> hasFreeformQueue;
    std::function<bool(EntityID facility, uint32_t members)> canAcceptGroup;
    std::function<void(EntityID facility, uint32_t group, const EntityID* members, uint32_t count, int64_t token)>
        addGroupToFreeformQueue;
    std::function<void(EntityID queue, uint32_t members)> postPassedTicketBooth;
    // The crowd particle of a walking group gets a new goal.
    std::function<void(uint32_t group, EntityID destination)> setGroupCrowdDestination;
    // The destination choice (0 for none); the record's arrival entity is the crowd destination.
    std::function<EntityID(uint32_t group, const GuestGroupRecord&, const fVector3& from, GuestThoughtCollector*,
                           EntityID& arrival)>
        chooseDestination;
    GuestWanderPointComponentManager* wanderPoints = nullptr;
    GuestDestinationComponentManager* destinations = nullptr;
    // The shops' items and the guests' inventories of the purchase step (absent: nothing sold).
    const ShopItemSource* shopItems = nullptr;
    GuestInventoryComponentManager* inventory = nullptr;
};

// The specification records the brain queues on its members.
struct GuestInCrowdSpec
{
    int32_t groupId = 0;
    EntityID destination = 0;
    uint8_t motionGraph = 0;
};
static_assert(sizeof(GuestInCrowdSpec) == 24, "the GuestInCrowd specification is 24 bytes");
struct GuestQueueingSpec
{
    int32_t groupId = 0;
    EntityID queue = 0;
    const void* savedA = nullptr;
    const void* savedB = nullptr;
};
static_assert(sizeof(GuestQueueingSpec) == 32, "the GuestQueueing specification is 32 bytes");
struct GuestAtShopSpec
{
    int32_t groupId = 0;
    EntityID shop = 0;
};
static_assert(sizeof(GuestAtShopSpec) == 16, "the GuestAtShop specification is 16 bytes");
struct GuestLostSpec
{
    int32_t groupId = 0;
};

class GuestBrainComponentManager final : public ComponentManagerBase
{
public:
    static constexpr float kClockWrap = 1024.0f;
    static constexpr float kDecisionInterval = 5.0f;
    static constexpr float kThoughtCollectionInterval = 60.0f;
    static constexpr double kNeedsBudgetMs = 3.0;
    static constexpr uint32_t kNeedsCheckEvery = 512;
    static constexpr uint32_t kDecisionsCheckEvery = 8;
    // The budgets' milliseconds are counted in work done, not read from a clock: a pass stops
    // where the work of the frame says, never where a busy machine's wall time does, so the same
    // groups decide in the same frames on every machine and with any number of workers. The
    // costs are what a needs update and a decision take on the reference machine.
    static constexpr double kNeedsUpdateCostMs = 0.0005;
    static constexpr double kDecisionCostMs = 0.02;

    GuestBrainComponentManager();
    ~GuestBrainComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    int64_t GetSpecSize() const override { return sizeof(GuestBrainSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // Settings and thoughts (Init takes the "Default" resources); without either, groups neither
    // update nor decide.
    void SetSettings(const GuestAISettings* settings) { m_settings = settings; }
    void SetThoughtData(const GuestThoughtData* data) { m_thoughts.Load(data); }
    bool Ready() const { return m_settings && m_thoughts.Loaded(); }
    GuestBrainLinks& Links() { return m_links; }
    // Milliseconds of a monotonic clock that the budgets read in place of the work clock (tests).
    void SetBudgetClock(std::function<double()> clock) { m_budgetClock = std::move(clock); }
    // The work clock: the milliseconds of work the passes have counted.
    double WorkMs() const { return m_workMs; }
    // The decision pass runs on a worker beside the main thread's draws (spawns, receivers), so
    // its own draws come from this generator and every run decides alike.
    fRandomState& DecisionRandom() { return m_decisionRandom; }
    // Test observers of the two passes.
    std::function<void(uint32_t group)> onNeedsUpdated;
    std::function<void(uint32_t group)> onDecided;

    uint32_t AllocateGroup();
    void Advance(float dt);
    // The frame task, with the manager's step time.
    void Advance() { Advance(TimeStep()); }
    void RequestDecision(uint32_t group) { m_decideNow.push_back(group); }

    const float* FindGuestNeeds(EntityID guest) const;
    // The needs a guest made again from a save comes back with, in place of fresh ones, once its
    // brain component is added; the park's averages are taken again at the next step, so the
    // loaded park reads the needs it was saved with from its first line on. Any thread.
    void SetLoadedNeeds(EntityID guest, const float needs[6]);
    // The guest's specification (its ride tolerances); null for an entity without a record.
    const GuestBrainSpec* FindGuestSpec(EntityID guest) const;
    std::vector<EntityID> GetGroupGuests(uint32_t group) const;
    // A group's members by slot, [first, end) of its record, in member order: the guest and its
    // needs without a look-up.
    EntityID SlotGuest(uint32_t slot) const { return m_needs[slot].guest; }
    const float* SlotNeeds(uint32_t slot) const { return m_values[slot].needs; }
    const GuestThoughtMemory* GetGuestThoughtMemory(EntityID guest) const;
    GuestGroupRecord* Group(uint32_t group) { return group < m_groups.size() ? &m_groups[group] : nullptr; }
    const GuestGroupRecord* Group(uint32_t group) const { return group < m_groups.size() ? &m_groups[group] : nullptr; }
    uint32_t GroupTableSize() const { return uint32_t(m_groups.size()); }
    uint64_t GuestCount() const { return m_guestCount; }
    uint64_t GroupCount() const { return m_groupCount; }
    // The park's averages as the last five-second step took them (what the decisions read).
    const float* ParkAverageNeeds() const { return m_parkAverageNeeds; }
    // The guests' mean needs now (0 without guests).
    void MeanNeeds(float out[6]) const;
    // What the purchase step has sold so far, and for how much.
    uint64_t ItemsSold() const { return m_itemsSold; }
    uint64_t SalesTotal() const { return m_salesTotal; }
    // The finished rides' visits charged so far, and what they took.
    uint64_t VisitsCharged() const { return m_visitsCharged; }
    uint64_t VisitFares() const { return m_visitFares; }
    // What the visits of the groups a ride reported finished took so far; 0 for another ride.
    uint64_t FaresTaken(EntityID ride) const
    {
        const auto it = m_faresByRide.find(ride);
        return it != m_faresByRide.end() ? it->second : 0;
    }
    // The groups a ride turned away (its station let them go before any of them rode), so far.
    uint64_t RideTurnAways() const { return m_rideTurnAways; }
    // The groups made again from a save with a shop as their target (the shop it was at or walking
    // to, found where it stood), and of those, the ones that reached a shop since: their own or
    // another.
    void NoteLoadedShopGroup(uint32_t group, EntityID shop);
    uint64_t LoadedShopGroups() const { return m_loadedShopGroups; }
    uint64_t LoadedBackAtTheirShops() const { return m_loadedBackAtShop; }
    uint64_t LoadedAtOtherShops() const { return m_loadedAtOtherShop; }
    // The items sold so far by their price, in price order.
    const std::map<uint32_t, uint64_t>& ItemsSoldByPrice() const { return m_soldByPrice; }
    float Clock() const { return m_clock; }
    void SetClock(float clock) { m_clock = clock; }
    uint32_t NeedsCursor() const { return m_needsCursor; }
    uint32_t DecisionCursor() const { return m_decisionCursor; }
    GuestThoughtTable& Thoughts() { return m_thoughts; }
    const GuestThoughtTable& Thoughts() const { return m_thoughts; }
    const GuestAISettings* Settings() const { return m_settings; }

    // Raises a thought for one guest slot / every member by the kind's group chance.
    void AddThought(uint32_t slot, uint32_t kind, EntityID reference);
    void AddGroupThought(uint32_t group, uint32_t kind, EntityID reference);

    // Group activities.
    void LeaveBehaviour(uint32_t group);
    void JoinCrowd(uint32_t group, EntityID destination);
    void SetLost(uint32_t group);
    void JoinRideQueue(uint32_t group, EntityID queue);
    void SetOnRide(uint32_t group);
    void JoinFreeformQueue(uint32_t group, EntityID facility);
    void JoinShop(uint32_t group, EntityID shop);
    uint32_t VisitDestination(uint32_t group, EntityID destination);
    // The handlers of the group messages, one message each. The brain's receivers of 'gpar',
    // 'gpal', 'gpad', 'gres', 'gaqm' and 'gren' (thread kind Any) walk their batches through these
    // in post order.
    void OnGroupArrived(uint32_t group);
    void OnGroupLost(uint32_t group);
    void OnGroupFound(uint32_t group);
    void OnGroupExitedShop(uint32_t group, EntityID shop);
    void OnGroupAbandonedQueue(uint32_t group);
    void OnGroupOnRide(uint32_t group, uint32_t event, EntityID ride = kNoEntity);

    // One decision of a group now (the frame step's decision).
    void Decide(uint32_t group);

    // The purchase step of a group at a shop: each member buys at most one item it can pay from
    // what the members before it left of the group's cash; the park is paid the total. Called by
    // the at-shop, toilet and shop tasks, which run one after another.
    void ServeGroupAtShop(uint32_t group, EntityID shop);
    // A member's best item of the shop (-1: none): the need benefit plus appeal times the wish
    // to shop, scaled by the price against the reference price; the cheaper wins a tie, and
    // equal ties share the choice evenly.
    int32_t ChooseItem(uint32_t slot, EntityID shop, uint32_t cash, float wish) const;
    // The group of a guest, kNoSlot for none.
    uint32_t GroupOfGuest(EntityID guest) const;

private:
    void RegisterGroupMessageHandlers();
    // The budgets' milliseconds: the injected clock, else the work clock.
    double NowMs() const;
    float Since(float stamp) const;
    void PollRequest(GuestGroupRecord& g);
    int64_t Token(GuestGroupRecord& g);
    void UpdateNeeds(GuestGroupRecord& g, float dt);
    void ComputeParkAverages();
    // The saved needs set for the guest, once; false when there are none.
    bool TakeLoadedNeeds(EntityID guest, float needs[6]);
    uint32_t AllocateSlots(uint32_t count);
    void FreeSlots(uint32_t first, uint32_t count);
    void AddRun(uint32_t group, const Entity::NativeAddBatch& batch, uint64_t from, uint64_t to);
    void PushHistory(GuestGroupRecord& g, EntityID destination);
    // Adds the effects to one guest's needs, with the thoughts of each threshold crossed.
    void ApplyNeedEffects(uint32_t slot, const float* effects, EntityID reference);
    void UnequipCarried(const GuestGroupRecord& g);
    // Queues one specification on every member under the token.
    void QueueOnMembers(uint32_t group, const char* component, const void* spec, size_t size, int64_t token);
    bool Live(uint32_t group) const { return group < m_groups.size() && m_groups[group].allocated; }
    void MarkMembers(uint32_t group) { m_memberMarks[group >> 6] |= uint64_t(1) << (group & 63); }
    void UnmarkMembers(uint32_t group) { m_memberMarks[group >> 6] &= ~(uint64_t(1) << (group & 63)); }
    // The first marked group in [from, to), or to.
    uint32_t NextMarked(uint32_t from, uint32_t to) const;

    GuestBrainLinks m_links;
    const GuestAISettings* m_settings = nullptr;
    GuestThoughtTable m_thoughts;
    std::function<double()> m_budgetClock;
    double m_workMs = 0.0;
    fRandomState m_decisionRandom;
    // The group draws (stay factors, new guests' needs, group thoughts, ties between shop items)
    // come from a sequence of the brain's own, so no other task's draws move them. Mutable: the
    // const item choice draws from it.
    mutable fRandomState m_random;
    std::vector<GuestNeedsRecord> m_needs;
    std::vector<GuestNeedValues> m_values;
    std::vector<GuestThoughtMemory> m_memories;
    std::vector<std::pair<uint32_t, uint32_t>> m_freeRuns;  // (first, count)
    std::unordered_map<EntityID, uint32_t> m_slotOf;
    std::vector<GuestGroupRecord> m_groups;
    // One bit per group, set for every group with members (first set) and perhaps for some
    // without: the passes visit the marked groups only, in the order of the whole table.
    std::vector<uint64_t> m_memberMarks;
    std::vector<uint32_t> m_decideNow;
    std::mutex m_allocateLock;
    // Guarded by m_loadedNeedsLock: saved needs by guest, taken as the guests' components are added.
    std::mutex m_loadedNeedsLock;
    std::unordered_map<EntityID, std::array<float, 6>> m_loadedNeeds;
    uint32_t m_allocateCursor = 0;
    float m_clock = 0.0f;
    uint32_t m_needsCursor = 0;
    uint32_t m_decisionCursor = 0;
    uint64_t m_guestCount = 0;
    uint64_t m_groupCount = 0;
    float m_parkAverageNeeds[6] = {};
    uint64_t m_itemsSold = 0;
    uint64_t m_salesTotal = 0;
    uint64_t m_visitsCharged = 0, m_visitFares = 0;
    std::map<EntityID, uint64_t> m_faresByRide;
    uint64_t m_rideTurnAways = 0;
    uint64_t m_loadedShopGroups = 0, m_loadedBackAtShop = 0, m_loadedAtOtherShop = 0;
    void CountLoadedShopReached(GuestGroupRecord& g, EntityID shop);
    std::map<uint32_t, uint64_t> m_soldByPrice;
    float m_averagingTimer = 0.0f;
    bool m_reportedMissing = false;
};
} // namespace Game::Guests
