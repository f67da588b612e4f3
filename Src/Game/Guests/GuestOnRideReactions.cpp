// Riders' moods, base reactions and one-shots, and the rides' reaction counts.
#include "Src/Game/Guests/GuestOnRideReactions.h"

#include "Src/Game/Crowd/CrowdLocomotionFaces.h"
#include "kestro/src/core/entity/ComponentManagerServices.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/time/fRandom.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

namespace Game::Guests
{
namespace
{
// Indexed by BaseReaction, so the order must stay that of the enum and of the settings' variant
// counts. Each text is the tail of an animation name: Build joins it to the prefix, and a
// reordered entry would make riders play another reaction's clip.
const char* const kBaseReactionNames[kBaseReactionCount] = {"Air",   "Bor",   "Bst", "Exc",   "Exc_L",
                                                            "Exc_R", "Int",   "Int_L", "Int_R", "Neu",
                                                            "Neu_L", "Neu_R", "Sic", "Sic_L", "Sic_R"};
// Indexed by OneShotReaction under the same ordering rule as the base names.
const char* const kOneShotReactionNames[kOneShotReactionCount] = {"Dck",     "Exc_Flo", "Hlt",    "Int_Flo",
                                                                  "Pho",     "Neu_Flo", "Sic_Flo"};
// Seconds a mood holds before it may change, by mood.
const float kMoodHoldSeconds[kOnRideMoodCount] = {1.0f, 2.0f, 1.0f, 2.0f, 2.0f};
// How long excitement must stay below the threshold before a neutral rider gets bored. SetMood and
// each neutral frame with enough excitement restart the countdown from here; only the first
// countdown after boarding is longer.
constexpr float kBoredomRestartSeconds = 4.0f;

// The upright reaction of a reaction's family; 255 outside the four leaning families.
uint8_t ReactionFamily(uint8_t k)
{
    // The range tests rely on each family's three reactions being adjacent in BaseReaction,
    // upright first and right last.
    if (k >= kReactExc && k <= kReactExcR)
        return kReactExc;
    if (k >= kReactInt && k <= kReactIntR)
        return kReactInt;
    if (k >= kReactNeu && k <= kReactNeuR)
        return kReactNeu;
    if (k >= kReactSic && k <= kReactSicR)
        return kReactSic;
    return 255;
}

bool IsLeaning(uint8_t k)
{
    const uint8_t family = ReactionFamily(k);
    return family != 255 && family != k;
}

// Maps a mood to its slot in RideReactionStats::counts. It works because the slots from kNeutral
// on follow the order of OnRideMood: Sick is 4, so 1 + 4 = 5, which is kSick. A new mood must go
// into both enums at the same place.
uint32_t StatsMoodCount(OnRideMood m)
{
    return RideReactionStats::kNeutral + uint32_t(m);
}
} // namespace

const char* BaseReactionName(uint8_t reaction)
{
    return reaction < kBaseReactionCount ? kBaseReactionNames[reaction] : "";
}

const char* OneShotReactionName(uint8_t reaction)
{
    return reaction < kOneShotReactionCount ? kOneShotReactionNames[reaction] : "";
}

float ReactionBlendTime(uint8_t from, uint8_t to)
{
    // Leaning within one family is tested first because the switch would answer differently: Neu_L
    // to Neu takes 0.15 here, while the kReactNeu case would give 0.8. A lean into another family,
    // such as Exc_L to Int, falls through to the switch.
    if ((IsLeaning(from) || IsLeaning(to)) && ReactionFamily(from) == ReactionFamily(to))
        return 0.15f;
    switch (to)
    {
    case kReactAir:
        return 0.2f;
    case kReactBor:
        return from == kReactAir || from == kReactBst ? 0.3f : 1.0f;
    case kReactBst:
        return 0.1f;
    case kReactExc:
        return from == kReactNeu ? 0.8f : 0.3f;
    case kReactNeu:
        return from == kReactBor || from >= kReactExcL ? 0.8f : 0.3f;
    default:
        return 0.3f;
    }
}

// Rebuilds the table from nothing. Find hands out pointers into m_blocks and riders keep them for
// their whole ride, so the sets must be built before riders are added and not again while any are
// aboard.
void ReactionSetTable::Build(const std::vector<ReactionSetEntry>& entries)
{
    m_blocks.clear();
    m_entryNames.clear();
    m_byName.clear();
    // Prefix index per block (age * 2 + gender) in the entry's order: adult male, adult female,
    // teen male, teen female, child male, child female.
    static const uint32_t kPrefixOfBlock[6] = {4, 5, 2, 3, 0, 1};
    for (const ReactionSetEntry& entry : entries)
    {
        for (uint32_t b = 0; b < 6; ++b)
        {
            ReactionAnimationBlock block;
            // The underscore joins prefix and reaction: a prefix "P" yields "P_Exc" and "P_Exc_2".
            block.prefix = fStringA((std::string(entry.prefixes[kPrefixOfBlock[b]].CStr()) + "_").c_str());
            const std::string prefix = block.prefix.CStr();
            for (uint32_t k = 0; k < kBaseReactionCount; ++k)
            {
                // Names are made for both variants whatever the count is. The count alone decides
                // whether a reaction may play, and 0 means the set lacks it.
                block.baseVariants[k] = std::min<uint32_t>(entry.baseVariants[k], 2);
                block.baseNames[k][0] = SymbolHandle((prefix + kBaseReactionNames[k]).c_str());
                block.baseNames[k][1] = SymbolHandle((prefix + kBaseReactionNames[k] + "_2").c_str());
            }
            for (uint32_t k = 0; k < kOneShotReactionCount; ++k)
            {
                block.oneShotVariants[k] = std::min<uint32_t>(entry.oneShotVariants[k], 2);
                block.oneShotNames[k][0] = SymbolHandle((prefix + kOneShotReactionNames[k]).c_str());
                block.oneShotNames[k][1] = SymbolHandle((prefix + kOneShotReactionNames[k] + "_2").c_str());
            }
            m_blocks.push_back(std::move(block));
        }
        // The index is taken before the name is appended, so it equals the entry's position, and
        // its six blocks start at index * 6. If two entries share a name the later one is found,
        // though both keep their blocks and their place in the list of names.
        m_byName[entry.name.CStr()] = uint32_t(m_entryNames.size());
        m_entryNames.push_back(entry.name);
    }
}

const ReactionAnimationBlock* ReactionSetTable::Find(const fStringA& set, uint8_t age, uint8_t gender) const
{
    auto it = m_byName.find(set.CStr());
    if (it == m_byName.end())
        return nullptr;
    // Ages above 2 count as adult and genders above 0 as female, so the block stays within the
    // entry's six. A teen female is 1 * 2 + 1 = 3; in the third entry (index 2) that is block 2 *
    // 6 + 3 = 15.
    const uint32_t block = uint32_t(std::min<uint8_t>(age, 2)) * 2 + std::min<uint8_t>(gender, 1);
    return &m_blocks[size_t(it->second) * 6 + block];
}

// Turns the archive's records into entries that Build can take, keeping their order. Without a
// record array the result is empty, whatever setCount says.
std::vector<ReactionSetEntry> ReactionSetEntries(const GuestOnRideAnimSettings& settings)
{
    std::vector<ReactionSetEntry> out;
    if (!settings.sets)
        return out;
    auto text = [](const char* t) { return fStringA(t ? t : ""); };
    for (uint32_t i = 0; i < settings.setCount; ++i)
    {
        const GuestOnRideAnimSetRecord& r = settings.sets[i];
        ReactionSetEntry e;
        e.name = text(r.name);
        for (uint32_t p = 0; p < 6; ++p)
            e.prefixes[p] = text(r.prefixes[p]);
        std::copy(std::begin(r.baseVariants), std::end(r.baseVariants), e.baseVariants);
        std::copy(std::begin(r.oneShotVariants), std::end(r.oneShotVariants), e.oneShotVariants);
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<fStringA> ReactionSetTable::SupportedSets() const
{
    return m_entryNames;
}

// --- statistics collector ---

GuestOnRideReactionsStatsCollectorComponentManager::GuestOnRideReactionsStatsCollectorComponentManager()
    : ComponentManagerBase(fStringA("GuestOnRideReactionsStatsCollector"))
{
}

bool GuestOnRideReactionsStatsCollectorComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch,
                                                                                 fStringA*)
{
    for (const auto& row : batch)
    {
        // A ride added again gets a blank row under a new serial. Riders counted in the former row
        // still hold the old serial, so their later decrements miss the new row instead of driving
        // its counts below zero.
        Row& r = m_rows[row.entity];
        r = Row{};
        r.serial = m_nextSerial++;
    }
    // A new row starts with its changed flag set, so the next Task_Update posts its counts even if
    // nobody has boarded.
    m_changed = true;
    return true;
}

void GuestOnRideReactionsStatsCollectorComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID ride : entities)
        m_rows.erase(ride);
}

// The lookup for riders: null when the ride has no row or when the row was replaced since the
// rider boarded. The overload without a serial takes whatever row is there now.
RideReactionStats* GuestOnRideReactionsStatsCollectorComponentManager::FindRow(EntityID ride, uint64_t serial)
{
    auto it = m_rows.find(ride);
    return it == m_rows.end() || it->second.serial != serial ? nullptr : &it->second.stats;
}

const RideReactionStats* GuestOnRideReactionsStatsCollectorComponentManager::FindRow(EntityID ride) const
{
    auto it = m_rows.find(ride);
    return it == m_rows.end() ? nullptr : &it->second.stats;
}

uint64_t GuestOnRideReactionsStatsCollectorComponentManager::RowSerial(EntityID ride) const
{
    auto it = m_rows.find(ride);
    // Serials are handed out from 1, which leaves 0 free to mean "no row".
    return it == m_rows.end() ? 0 : it->second.serial;
}

uint64_t GuestOnRideReactionsStatsCollectorComponentManager::PostCount(EntityID ride) const
{
    auto it = m_rows.find(ride);
    return it == m_rows.end() ? 0 : it->second.posted;
}

// Two flags work together: m_changed lets a quiet frame skip the whole walk, and each row's own
// flag picks the rows to post. Whoever alters counts must therefore set the row's flag and call
// MarkChanged, or the change is not sent.
void GuestOnRideReactionsStatsCollectorComponentManager::Task_Update()
{
    if (!m_changed)
        return;
    for (auto& [ride, row] : m_rows)
    {
        if (!row.stats.changed)
            continue;
        GuestOnRideReactionsStatsChangedMessage message;
        message.ride = ride;
        std::copy(row.stats.counts, row.stats.counts + RideReactionStats::kCountCount, message.counts);
        message.changed = row.stats.changed;
        if (m_post)
        {
            // The handler runs inside the walk over m_rows, so it must not remove the ride it is
            // told about.
            m_post(message);
            ++row.posted;
        }
        // Cleared even when no handler is set; such a change is dropped and not counted in posted.
        row.stats.changed = 0;
    }
    m_changed = false;
}

// --- riders ---

GuestOnRideReactionsComponentManager::GuestOnRideReactionsComponentManager()
    : ComponentManagerBase(fStringA("GuestOnRideReactions"))
{
}

void GuestOnRideReactionsComponentManager::Configure()
{
    ComponentRegistries* registries = GetRegistries();
    if (!registries)
        return;
    // The order must match the Feature enum, since the loop below stores each id under its
    // position here. The arrays are static because features receives pointers to them.
    static const char* const kNames[kFeatureCount] = {"ride",
                                                     "rideein",
                                                     "ridemotionanalysis",
                                                     "ridemotionanalysisproxy",
                                                     "animationcontrol",
                                                     "guestonridereactionsstatscollector",
                                                     "trackedrideein"};
    static const char* const kAnimation[] = {"animationcontrol"};
    // Optional on the rider: it waits only for a component of its own entity that provides one;
    // the ride's are found where they are, on the entities above its seat.
    Entity::SpecDefFeatures features;
    features.names[Entity::SpecDefFeatures::RequiredOptional] = kNames;
    features.counts[Entity::SpecDefFeatures::RequiredOptional] = kFeatureCount;
    features.names[Entity::SpecDefFeatures::RequiredOnAnotherEntity] = kAnimation;
    features.counts[Entity::SpecDefFeatures::RequiredOnAnotherEntity] = 1;
    ApplySpecFeatures(features);
    for (uint32_t f = 0; f < kFeatureCount; ++f)
        m_featureIds[f] = registries->features.FindOrRegister(fStringA(kNames[f]));
    // Both masks start from empty, so a second Configure does not add to the bits of the first.
    m_motionMask = FeatureMask();
    m_motionMask.Set(m_featureIds[kFeatureRideMotionAnalysis]);
    m_motionMask.Set(m_featureIds[kFeatureRideMotionAnalysisProxy]);
    m_animationMask = FeatureMask();
    m_animationMask.Set(m_featureIds[kFeatureAnimationControl]);
}

void GuestOnRideReactionsComponentManager::AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(
    const Entity::NativeFeatureBatch& batch)
{
    for (const auto& request : batch)
        if (request.spec)
            RequireWhereProvided(request.requirements,
                                 static_cast<const OnRideReactionSpec*>(request.spec)->animationEntity, m_animationMask);
}

// Every random draw for riders goes through here or Variant. Adding, dropping or reordering draws
// shifts the sequence for all riders that come after.
float GuestOnRideReactionsComponentManager::Random()
{
    return m_links.random ? m_links.random() : fRandomFloat(m_random);
}

uint32_t GuestOnRideReactionsComponentManager::Variant(uint32_t count)
{
    if (count <= 1)
        return 0;
    // The mask keeps a linked source within the two name slots: a returned 3 becomes variant 1.
    // Counts of 0 and 1 return earlier without using up a draw.
    return (m_links.variant ? m_links.variant() : fRandomRange(m_random, 0, 1)) & 1u;
}

bool GuestOnRideReactionsComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& row : batch)
        if (row.spec)
            AddRider(row.entity, *static_cast<const OnRideReactionSpec*>(row.spec));
    return true;
}

void GuestOnRideReactionsComponentManager::AddRider(EntityID guest, const OnRideReactionSpec& spec)
{
    Rider& r = m_riders[guest];
    r = Rider{};
    // Without a world the rider is taken for an adult male.
    uint8_t gender = 0, age = 2;
    if (m_links.world)
        m_links.world->GuestAttributes(guest, gender, age);
    const char* set = spec.setName ? spec.setName : "";
    r.block = m_sets.Find(fStringA(set), age, gender);
    // A rider whose set is unknown stays in the map with a null block. Updates, statistics and
    // mood counts pass over it, and everything that dereferences block relies on that check having
    // been made.
    if (!r.block)
    {
        if (m_links.contentError)
            m_links.contentError(set);
        return;
    }
    const ReactionAnimationBlock& b = *r.block;
    if (m_links.animation)
    {
        r.instance = m_links.animation->AnimationInstance(spec.animationEntity);
        r.bakedInstance = m_links.animation->BakedAnimationInstance(spec.animationEntity);
    }
    if (m_links.world)
        r.sources = m_links.world->FindSources(guest);

    // A reaction the set cannot play gets a threshold that is never met, so the mood or one-shot
    // is never chosen. Boredom is tested with "less than", hence -FLT_MAX where the others use
    // FLT_MAX.
    r.excitementThreshold = b.baseVariants[kReactExc] ? spec.excitementThreshold : FLT_MAX;
    r.boredomThreshold = b.baseVariants[kReactBor] ? spec.boredomThreshold : -FLT_MAX;
    r.intensityThreshold = b.baseVariants[kReactInt] ? spec.intensityThreshold : FLT_MAX;
    r.nauseaThreshold = b.baseVariants[kReactSic] ? spec.nauseaThreshold : FLT_MAX;
    // Boosts and halts also need the ride's flag. With it they react to a surge above 15 and below
    // -8.
    r.boostThreshold = b.baseVariants[kReactBst] && r.sources.rideFlag ? 15.0f : FLT_MAX;
    r.haltThreshold = b.oneShotVariants[kShotHlt] && r.sources.rideFlag ? 8.0f : FLT_MAX;
    r.haltArmed = 1;
    r.lastOneShot = 0;
    // SetMood must come before the countdown below, which it would otherwise reset to 4 seconds.
    // The first countdown is 20 * 0.9 = 18 to 20 * 1.1 = 22 seconds.
    SetMood(r, OnRideMood::Neutral);
    r.boredomCountdown = 20.0f * (0.9f + 0.2f * Random());
    // The rider counts as upright neutral even when the set has no neutral animation to play.
    r.reaction = kReactNeu;
    // With blendIn set this blends for 0.8 seconds, the time for Neu to Neu; otherwise the
    // animation starts at once.
    PlayReaction(r, kReactNeu, spec.blendIn != 0);

    if (m_links.statistics && r.sources.statistics)
    {
        // The serial is read only once, at boarding. A rider whose ride has no row at that moment
        // keeps 0 and stays uncounted, even if a row is added later.
        r.statsSerial = m_links.statistics->RowSerial(r.sources.statistics);
        if (RideReactionStats* s = Stats(r))
        {
            ++s->counts[RideReactionStats::kRiders];
            ++s->counts[RideReactionStats::kNeutral];
            s->changed = 1;
            m_links.statistics->MarkChanged();
        }
    }
}

// Finds the row this rider was counted in, or null when there is none. Every count change goes
// through it, so what boarding added is later moved or removed in that same row only.
RideReactionStats* GuestOnRideReactionsComponentManager::Stats(const Rider& r)
{
    if (!m_links.statistics || !r.statsSerial)
        return nullptr;
    return m_links.statistics->FindRow(r.sources.statistics, r.statsSerial);
}

void GuestOnRideReactionsComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID guest : entities)
    {
        auto it = m_riders.find(guest);
        if (it == m_riders.end())
            continue;
        Rider& r = it->second;
        if (r.block)
        {
            if (m_links.animation)
                m_links.animation->SetBakedPlaybackRate(r.bakedInstance, 1.0f);
            if (RideReactionStats* s = Stats(r))
            {
                // Undoes exactly what the rider holds in the row: one rider, its present mood and,
                // if it is in the air, one in-air count. This must happen before the erase, which
                // destroys the rider.
                --s->counts[RideReactionStats::kRiders];
                --s->counts[StatsMoodCount(r.mood)];
                if (r.reaction == kReactAir)
                    --s->counts[RideReactionStats::kInAir];
                s->changed = 1;
                m_links.statistics->MarkChanged();
            }
        }
        m_riders.erase(it);
    }
}

const GuestOnRideReactionsComponentManager::Rider* GuestOnRideReactionsComponentManager::FindRider(EntityID guest) const
{
    auto it = m_riders.find(guest);
    return it == m_riders.end() ? nullptr : &it->second;
}

// One step for every rider, in a fixed order: ride values, one-shots, mood, then base reaction.
// One-shots thus answer to the reaction already playing, while the reaction follows the mood just
// settled.
void GuestOnRideReactionsComponentManager::UpdateReactions(float dt)
{
    // Written this way round so that a NaN step is turned away along with zero and negative ones.
    if (!(dt > 0.0f))
        return;
    for (auto& [guest, r] : m_riders)
    {
        if (!r.block)
            continue;
        ReadRideValues(r);
        r.reactionTime += dt;
        UpdateOneShots(r, dt);
        UpdateMood(r, dt);
        const uint8_t next = ChooseReaction(r);
        if (next == r.reaction)
            continue;
        // Kept because PlayReaction overwrites r.reaction, and the in-air count needs both sides
        // of the change.
        const uint8_t previous = r.reaction;
        // Only a change that played moves the in-air count: a reaction without variants leaves
        // the current one running, and counting it would drift the count every frame.
        if (!PlayReaction(r, next, true))
            continue;
        if (RideReactionStats* s = Stats(r))
        {
            if (next == kReactAir)
                ++s->counts[RideReactionStats::kInAir];
            if (previous == kReactAir)
                --s->counts[RideReactionStats::kInAir];
            if (next == kReactAir || previous == kReactAir)
            {
                s->changed = 1;
                m_links.statistics->MarkChanged();
            }
        }
    }
}

// Ratings and motion fall back to the tracked ride separately, so a rider may take ratings from
// one source and motion from the other. With no source the values are zero. Ratings count as valid
// unless ReadRatings itself says otherwise.
void GuestOnRideReactionsComponentManager::ReadRideValues(Rider& r)
{
    RideReactionInputs in;
    float ratings[3] = {0.0f, 0.0f, 0.0f}, motion[3] = {0.0f, 0.0f, 0.0f};
    float tracked[3] = {0.0f, 0.0f, 0.0f}, trackedMotion[3] = {0.0f, 0.0f, 0.0f};
    OnRideReactionsWorld* w = m_links.world;
    const bool hasTracked =
        w && r.sources.trackedRatings && w->ReadTrackedRatings(r.sources.trackedRatings, tracked, trackedMotion);
    bool valid = true;
    if (w && r.sources.ratings && w->ReadRatings(r.sources.ratings, ratings, valid))
        in.ratingsValid = valid;
    else if (hasTracked)
        std::copy(tracked, tracked + 3, ratings);
    if (!(w && r.sources.motion && w->ReadMotion(r.sources.motion, motion)) && hasTracked)
        std::copy(trackedMotion, trackedMotion + 3, motion);
    in.excitement = ratings[0];
    in.intensity = ratings[1];
    in.nausea = ratings[2];
    in.side = motion[0];
    in.lift = motion[1];
    in.surge = motion[2];
    r.inputs = in;
}

// A halt goes before a flourish and at most one of them starts per frame. The cooldown delays
// flourishes only; a hard stop does not wait for it.
void GuestOnRideReactionsComponentManager::UpdateOneShots(Rider& r, float dt)
{
    r.oneShotCooldown -= dt;
    const ReactionAnimationBlock& b = *r.block;
    bool halted = false;
    if (b.oneShotVariants[kShotHlt])
    {
        const float surge = r.inputs.surge;
        // Re-arms once the surge is back above the limit, so one long stop gives one halt. With a
        // limit of 8, surges of -9, -10, -7, -9 trigger on the first and last. A limit of FLT_MAX
        // is never passed.
        if (surge >= -r.haltThreshold)
            r.haltArmed = 1;
        else if (r.haltArmed)
        {
            Crowd::CrowdAnimationFace* a = m_links.animation;
            if (a && !a->IsBakedBlending(r.bakedInstance))
            {
                if (!a->IsOneShotPlaying(r.instance))
                    halted = PlayOneShot(r, kShotHlt);
                else if (r.lastOneShot != kShotHlt)
                {
                    // The queue is emptied before the halt goes in, as clearing afterwards would
                    // drop the halt too. Stopping the running one-shot last lets the halt follow
                    // without waiting for its end. A halt already playing is left alone.
                    a->ClearOneShotQueue(r.instance);
                    halted = PlayOneShot(r, kShotHlt);
                    if (a->IsOneShotPlaying(r.instance))
                        a->ForceStopOneShot(r.instance);
                }
            }
            // Disarmed even if the halt was not played, for instance during a baked blend, so it
            // is not tried again until the surge recovers.
            r.haltArmed = 0;
        }
    }
    if (halted)
    {
        r.oneShotCooldown = 5.0f + 5.0f * Random();
        return;
    }
    if (r.oneShotCooldown < 0.0f)
    {
        // Only the upright reactions have a flourish. Leaning, bored, boosted and airborne riders
        // keep 255 and play none.
        uint8_t flourish = 255;
        switch (r.reaction)
        {
        case kReactExc: flourish = kShotExcFlo; break;
        case kReactInt: flourish = kShotIntFlo; break;
        case kReactNeu: flourish = kShotNeuFlo; break;
        case kReactSic: flourish = kShotSicFlo; break;
        default: break;
        }
        // The cooldown restarts, at 5 to 10 seconds, only if something played.
        if (flourish != 255 && PlayOneShot(r, flourish))
            r.oneShotCooldown = 5.0f + 5.0f * Random();
    }
}

void GuestOnRideReactionsComponentManager::UpdateMood(Rider& r, float dt)
{
    r.moodHold = std::max(0.0f, r.moodHold - dt);
    // ChooseMood runs even while the mood is held, because it also advances the boredom countdown.
    // The clamp above makes the hold end at exactly 0, which the comparison below depends on.
    const OnRideMood m = ChooseMood(r, dt);
    if (m == r.mood || r.moodHold != 0.0f)
        return;
    const OnRideMood old = r.mood;
    SetMood(r, m);
    if (RideReactionStats* s = Stats(r))
    {
        --s->counts[StatsMoodCount(old)];
        ++s->counts[StatsMoodCount(m)];
        s->changed = 1;
        m_links.statistics->MarkChanged();
    }
}

// Nausea outranks intensity, which outranks excitement. Boredom can be reached only from Neutral,
// so a rider leaving Excited, Intense or Sick is neutral first.
OnRideMood GuestOnRideReactionsComponentManager::ChooseMood(Rider& r, float dt)
{
    const RideReactionInputs& in = r.inputs;
    // While the ratings are invalid the countdown stands still.
    if (!in.ratingsValid)
        return OnRideMood::Neutral;
    if (in.nausea >= r.nauseaThreshold)
        return OnRideMood::Sick;
    if (in.intensity >= r.intensityThreshold)
        return OnRideMood::Intense;
    if (in.excitement >= r.excitementThreshold)
        return OnRideMood::Excited;
    switch (r.mood)
    {
    case OnRideMood::Bored:
        return in.excitement < r.boredomThreshold ? OnRideMood::Bored : OnRideMood::Neutral;
    case OnRideMood::Neutral:
        if (in.excitement < r.boredomThreshold)
        {
            r.boredomCountdown -= dt;
            return r.boredomCountdown <= 0.0f ? OnRideMood::Bored : OnRideMood::Neutral;
        }
        // A single frame at or above the threshold restarts the wait. With a threshold of 2, three
        // seconds at 1.5 and then one frame at 2.5 mean another full 4 seconds. This also replaces
        // the long countdown given at boarding.
        r.boredomCountdown = kBoredomRestartSeconds;
        return OnRideMood::Neutral;
    default:
        return OnRideMood::Neutral;
    }
}

void GuestOnRideReactionsComponentManager::SetMood(Rider& r, OnRideMood m)
{
    r.mood = m;
    r.boredomCountdown = kBoredomRestartSeconds;
    // Below zero means a flourish is due at once, but a reaction that starts afterwards sets its
    // own delay in PlayReaction.
    r.oneShotCooldown = -1.0f;
    r.moodHold = kMoodHoldSeconds[uint32_t(m)];
}

uint8_t GuestOnRideReactionsComponentManager::ChooseLean(const Rider& r, uint8_t upright, uint8_t left,
                                                         uint8_t right) const
{
    const float s = r.inputs.side;
    // Sideways acceleration under the threshold, 10 by default, keeps the rider upright.
    if (std::fabs(s) < r.leanThreshold)
        return upright;
    // Turning from one side to the other passes through the upright reaction.
    uint8_t chosen;
    // A positive side value leans left. A rider in Exc_R at side 12 gets Exc in this frame and
    // Exc_L in the next, once Exc has started.
    if (s > 0.0f)
        chosen = r.reaction == right ? upright : left;
    else
        chosen = r.reaction == left ? upright : right;
    // A set without the leaning animation stays upright.
    return r.block->baseVariants[chosen] ? chosen : upright;
}

uint8_t GuestOnRideReactionsComponentManager::ChooseReaction(const Rider& r) const
{
    const RideReactionInputs& in = r.inputs;
    // The boost comes first, so it can cut short the one second that air time is otherwise held
    // for.
    if (in.surge > r.boostThreshold)
        return kReactBst;
    if (r.reaction == kReactAir && r.reactionTime < 1.0f)
        return kReactAir;
    // Excited riders react to any lift of -4 or lower, neutral ones only when excitement is past
    // the midpoint of their two thresholds: with 2 and 6 it must exceed 4. Bored, intense and sick
    // riders stay in their mood's reaction.
    if (r.block->baseVariants[kReactAir] && in.lift <= -r.airThreshold &&
        (r.mood == OnRideMood::Excited ||
         (r.mood == OnRideMood::Neutral &&
          in.excitement > (r.boredomThreshold + r.excitementThreshold) * 0.5f)))
        return kReactAir;
    switch (r.mood)
    {
    case OnRideMood::Excited: return ChooseLean(r, kReactExc, kReactExcL, kReactExcR);
    case OnRideMood::Bored: return kReactBor;
    case OnRideMood::Intense: return ChooseLean(r, kReactInt, kReactIntL, kReactIntR);
    case OnRideMood::Sick: return ChooseLean(r, kReactSic, kReactSicL, kReactSicR);
    default: return ChooseLean(r, kReactNeu, kReactNeuL, kReactNeuR);
    }
}

// Starts a base reaction and records it, or returns false and leaves the rider untouched when the
// set has no variant. The state advances even without an animation link.
bool GuestOnRideReactionsComponentManager::PlayReaction(Rider& r, uint8_t k, bool blend)
{
    const uint32_t count = r.block->baseVariants[k];
    if (!count)
        return false;
    const uint32_t variant = Variant(count);
    // Must be worked out before r.reaction is overwritten, since it depends on the reaction being
    // left.
    const float blendTime = blend ? ReactionBlendTime(r.reaction, k) : 0.0f;
    const float playback = 0.95f + 0.1f * Random();
    if (m_links.animation)
        m_links.animation->SetBaseAnimation(r.instance, r.block->baseNames[k][variant], playback, false, blendTime, 1);
    r.reaction = k;
    r.reactionTime = 0.0f;
    // A fresh delay of 0 to 10 seconds before a flourish, so riders who change reaction together
    // do not all play theirs at the same moment.
    r.oneShotCooldown = 10.0f * Random();
    return true;
}

// Queues a one-shot and leaves the cooldown to the caller. It returns false when the set lacks the
// reaction.
bool GuestOnRideReactionsComponentManager::PlayOneShot(Rider& r, uint8_t k)
{
    const uint32_t count = r.block->oneShotVariants[k];
    if (!count)
        return false;
    const uint32_t variant = Variant(count);
    const float playback = 0.95f + 0.1f * Random();
    if (m_links.animation)
        m_links.animation->QueueOneShotAnimation(r.instance, r.block->oneShotNames[k][variant], playback, false,
                                                 k == kShotHlt ? 0.1f : 0.3f);
    // Lets UpdateOneShots tell whether the one-shot now playing is already a halt.
    r.lastOneShot = k;
    return true;
}
void GuestOnRideReactionsComponentManager::CountMoods(uint64_t out[kOnRideMoodCount]) const
{
    for (uint32_t m = 0; m < kOnRideMoodCount; ++m)
        out[m] = 0;
    for (const auto& [guest, rider] : m_riders)
        if (rider.block && uint32_t(rider.mood) < kOnRideMoodCount)
            ++out[uint32_t(rider.mood)];
}
} // namespace Game::Guests
