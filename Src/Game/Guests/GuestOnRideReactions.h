// Riders react to their ride: a mood per rider (Neutral, Excited, Bored, Intense, Sick) kept with
// hold times, a base animation that fits mood and seat motion (leans, air time, boosts), and
// one-shots (halts at hard stops, flourishes now and then). A second component on a ride counts its
// reacting riders by mood and in the air and posts 'grsc' when the counts change.
//
// Rows refer to the rides that feed them by entity, never by row index: a ride's rows may be
// removed while riders still sit on it, and a stale index would read another ride's values.
#pragma once

#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "kestro/src/core/time/fRandom.h"

#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <vector>

namespace Game::Crowd
{
class CrowdAnimationFace;
}

namespace Game::Guests
{
enum class OnRideMood : uint8_t
{
    Neutral = 0,
    Excited = 1,
    Bored = 2,
    Intense = 3,
    Sick = 4,
};
constexpr uint32_t kOnRideMoodCount = 5;

// Base reactions, in the order of the settings' variant counts.
enum BaseReaction : uint8_t
{
    kReactAir = 0,
    kReactBor,
    kReactBst,
    kReactExc,
    kReactExcL,
    kReactExcR,
    kReactInt,
    kReactIntL,
    kReactIntR,
    kReactNeu,
    kReactNeuL,
    kReactNeuR,
    kReactSic,
    kReactSicL,
    kReactSicR,
    kBaseReactionCount
};

enum OneShotReaction : uint8_t
{
    kShotDck = 0,
    kShotExcFlo,
    kShotHlt,
    kShotIntFlo,
    kShotPho,
    kShotNeuFlo,
    kShotSicFlo,
    kOneShotReactionCount
};

// One reaction set as the settings provide it. Prefixes: adult male, adult female, teen male, teen
// female, child male, child female.
struct ReactionSetEntry
{
    fStringA name;
    fStringA prefixes[6];
    uint8_t baseVariants[kBaseReactionCount] = {};
    uint8_t oneShotVariants[kOneShotReactionCount] = {};
};

// The animations of one set for one age group and gender. A reaction has at most two variants:
// variant 0 is prefix + name, variant 1 prefix + name + "_2"; a larger count in the settings uses
// those two.
struct ReactionAnimationBlock
{
    uint32_t baseVariants[kBaseReactionCount] = {};
    SymbolHandle baseNames[kBaseReactionCount][2];
    uint32_t oneShotVariants[kOneShotReactionCount] = {};
    SymbolHandle oneShotNames[kOneShotReactionCount][2];
    fStringA prefix;
};

// The "GuestOnRideAnimSettings" resource as an archive holds it (pointer slots relocated): its
// reaction sets in order, each with its name, six prefixes and variant counts. A null text reads
// as empty.
struct GuestOnRideAnimSetRecord
{
    const char* name;
    const char* prefixes[6];
    uint8_t baseVariants[kBaseReactionCount];
    uint8_t oneShotVariants[kOneShotReactionCount];
    uint8_t reserved[2];
};
static_assert(sizeof(GuestOnRideAnimSetRecord) == 80, "a reaction set record is 80 bytes");
struct GuestOnRideAnimSettings
{
    const GuestOnRideAnimSetRecord* sets;
    uint32_t setCount;
    uint32_t reserved;
};
static_assert(sizeof(GuestOnRideAnimSettings) == 16, "the reaction settings root is 16 bytes");
std::vector<ReactionSetEntry> ReactionSetEntries(const GuestOnRideAnimSettings& settings);

class ReactionSetTable
{
public:
    void Build(const std::vector<ReactionSetEntry>& entries);
    // Null when no set has the name. Age 0 child, 1 teen, 2 adult; gender 0 male, 1 female.
    const ReactionAnimationBlock* Find(const fStringA& set, uint8_t age, uint8_t gender) const;
    // The set names at their entry index.
    std::vector<fStringA> SupportedSets() const;
    bool Empty() const { return m_blocks.empty(); }

private:
    std::vector<ReactionAnimationBlock> m_blocks;  // six per entry, numbered age * 2 + gender
    std::vector<fStringA> m_entryNames;
    std::map<std::string, uint32_t> m_byName;
};

const char* BaseReactionName(uint8_t reaction);
const char* OneShotReactionName(uint8_t reaction);
// Blend time of a base reaction change.
float ReactionBlendTime(uint8_t from, uint8_t to);

// The rider component's specification.
struct OnRideReactionSpec
{
    EntityID animationEntity = 0;  ///< the guest's visuals, which carry its animation control
    const char* setName = nullptr; ///< the specification block's text
    float excitementThreshold = 0.0f;
    float boredomThreshold = 0.0f;
    float intensityThreshold = 0.0f;
    float nauseaThreshold = 0.0f;
    uint8_t blendIn = 0;  ///< the first neutral reaction blends in
};
static_assert(sizeof(OnRideReactionSpec) == 40, "the GuestOnRideReactions specification is 40 bytes");

// What a rider reads of its ride each frame.
struct RideReactionInputs
{
    float excitement = 0.0f, intensity = 0.0f, nausea = 0.0f;
    bool ratingsValid = true;
    float side = 0.0f, lift = 0.0f, surge = 0.0f;  ///< the seat's smoothed local acceleration x, y, z
};

// The entities that feed a rider, found up its parent chain when it boards; 0 for none.
struct RiderSources
{
    bool rideFlag = true;       ///< the ride's one-byte value (boosts and halts react only when set)
    EntityID ratings = 0;       ///< nearest ancestor with a RideEIN row
    EntityID motion = 0;        ///< the RideMotionAnalysis row's entity (a proxy already resolved)
    EntityID trackedRatings = 0; ///< nearest ancestor with a TrackedRideEIN row
    EntityID statistics = 0;    ///< nearest ancestor with the statistics collector
};

// The rides and guests the reactions read. The program answers it from its managers; tests give fakes.
class OnRideReactionsWorld
{
public:
    virtual ~OnRideReactionsWorld() = default;
    // Gender 0 male, 1 female; age 0 child, 1 teen, 2 adult.
    virtual void GuestAttributes(EntityID guest, uint8_t& gender, uint8_t& age) = 0;
    virtual RiderSources FindSources(EntityID guest) = 0;
    // False when the entity has no such row (then the next source is tried).
    virtual bool ReadRatings(EntityID ride, float ratings[3], bool& valid) = 0;
    virtual bool ReadMotion(EntityID source, float motion[3]) = 0;
    virtual bool ReadTrackedRatings(EntityID ride, float ratings[3], float motion[3]) = 0;
};

// Counts of one ride's reacting riders.
struct RideReactionStats
{
    enum Count : uint32_t
    {
        kRiders = 0,
        kNeutral,
        kExcited,
        kBored,
        kIntense,
        kSick,
        kInAir,
        kCountCount
    };
    int32_t counts[kCountCount] = {};
    uint8_t changed = 1;
};

// 'grsc'
struct GuestOnRideReactionsStatsChangedMessage
{
    EntityID ride = 0;
    int32_t counts[RideReactionStats::kCountCount] = {};
    uint8_t changed = 0;
};

class GuestOnRideReactionsStatsCollectorComponentManager final : public ComponentManagerBase
{
public:
    GuestOnRideReactionsStatsCollectorComponentManager();

    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    int64_t GetSpecSize() const override { return 1; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;
    uint32_t GetDebugCount() const override { return 1; }

    // Posts 'grsc' for every changed row, in ride order.
    std::function<void(const GuestOnRideReactionsStatsChangedMessage&)>& PostStatsChanged() { return m_post; }
    void Task_Update();

    // A row's serial tells a rider whether the row it counted itself in is still the same.
    RideReactionStats* FindRow(EntityID ride, uint64_t serial);
    const RideReactionStats* FindRow(EntityID ride) const;
    uint64_t RowSerial(EntityID ride) const;  ///< 0 without a row
    // How many 'grsc' the ride's row posted; 0 without a row.
    uint64_t PostCount(EntityID ride) const;
    void MarkChanged() { m_changed = true; }

private:
    struct Row
    {
        RideReactionStats stats;
        uint64_t serial = 0;
        uint64_t posted = 0;
    };
    std::map<EntityID, Row> m_rows;
    uint64_t m_nextSerial = 1;
    bool m_changed = false;
    std::function<void(const GuestOnRideReactionsStatsChangedMessage&)> m_post;
};

class GuestOnRideReactionsComponentManager final : public ComponentManagerBase
{
public:
    struct Links
    {
        OnRideReactionsWorld* world = nullptr;
        Crowd::CrowdAnimationFace* animation = nullptr;
        GuestOnRideReactionsStatsCollectorComponentManager* statistics = nullptr;
        // In [0, 1); the manager's own generator without it.
        std::function<float()> random;
        // A variant of two; the manager's own generator without it.
        std::function<uint32_t()> variant;
        // Reports the rider specification's content errors (a set the settings do not hold).
        std::function<void(const char*)> contentError;
    };

    struct Rider
    {
        float excitementThreshold = 0.0f, boredomThreshold = 0.0f, intensityThreshold = 0.0f,
              nauseaThreshold = 0.0f;
        float leanThreshold = 10.0f, airThreshold = 4.0f, boostThreshold = 0.0f, haltThreshold = 0.0f;
        const ReactionAnimationBlock* block = nullptr;
        uint32_t instance = 0, bakedInstance = 0;
        RiderSources sources;
        uint64_t statsSerial = 0;  ///< the statistics row it is counted in; 0 for none
        OnRideMood mood = OnRideMood::Neutral;
        uint8_t reaction = kReactNeu;
        uint8_t lastOneShot = 0;
        float moodHold = 0.0f;
        float boredomCountdown = 0.0f;
        float oneShotCooldown = 0.0f;
        float reactionTime = 0.0f;
        uint8_t haltArmed = 1;
        RideReactionInputs inputs;
    };

    // The features a rider reads of its ride and its looks, in the order FeatureId takes them.
    enum Feature : uint32_t
    {
        kFeatureRide = 0,
        kFeatureRideEIN,
        kFeatureRideMotionAnalysis,
        kFeatureRideMotionAnalysisProxy,
        kFeatureAnimationControl,
        kFeatureStatsCollector,
        kFeatureTrackedRideEIN,
        kFeatureCount
    };

    GuestOnRideReactionsComponentManager();

    // Declares the ride's features as used where the rider's own entity provides them (they are
    // read up the seat's parents), and "animationcontrol" as needed on the rider's animation entity.
    void Configure() override;
    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    int64_t GetSpecSize() const override { return 40; }
    // A rider's animation entity must have its animation control before the rider reacts, when
    // a component of it provides one.
    void AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(const Entity::NativeFeatureBatch& batch) override;
    // The feature's id once configured; ComponentRegistry::kInvalidId before.
    uint32_t FeatureId(Feature f) const { return m_featureIds[f]; }
    // The features that carry a ride's seat motion ("ridemotionanalysis" and its proxy).
    const FeatureMask& MotionMask() const { return m_motionMask; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;
    uint32_t GetDebugCount() const override { return 1; }

    Links& GetLinks() { return m_links; }
    ReactionSetTable& Sets() { return m_sets; }
    std::vector<fStringA> GetSupportedAnimSets() const { return m_sets.SupportedSets(); }

    void UpdateReactions(float dt);
    void UpdateReactions() { UpdateReactions(TimeStep()); }
    void Task_DebugRender() {}

    const Rider* FindRider(EntityID guest) const;
    uint64_t RiderCount() const { return m_riders.size(); }
    // The riders that react (their set was found), by mood.
    void CountMoods(uint64_t out[kOnRideMoodCount]) const;

private:
    uint32_t m_featureIds[kFeatureCount] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
    FeatureMask m_motionMask;
    FeatureMask m_animationMask;

    void AddRider(EntityID guest, const OnRideReactionSpec& spec);
    void ReadRideValues(Rider& r);
    void UpdateOneShots(Rider& r, float dt);
    void UpdateMood(Rider& r, float dt);
    OnRideMood ChooseMood(Rider& r, float dt);
    void SetMood(Rider& r, OnRideMood m);
    uint8_t ChooseReaction(const Rider& r) const;
    uint8_t ChooseLean(const Rider& r, uint8_t upright, uint8_t left, uint8_t right) const;
    bool PlayReaction(Rider& r, uint8_t k, bool blend);
    bool PlayOneShot(Rider& r, uint8_t k);
    RideReactionStats* Stats(const Rider& r);
    float Random();
    uint32_t Variant(uint32_t count);

    Links m_links;
    ReactionSetTable m_sets;
    // Ordered so that a frame visits the riders, and draws its random numbers, in a fixed order.
    std::map<EntityID, Rider> m_riders;
    // The reactions' step runs on a worker beside the guests' and the entrance's draws from the
    // engine's generator: its own sequence keeps what both draw independent of the threads' timing.
    fRandomState m_random;
};
} // namespace Game::Guests
