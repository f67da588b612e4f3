// The park's entrances and exits ("GuestEntranceExit"), the spawning of guest groups at a random
// entrance while the park is open and below its rating's guest target, and the per-guest
// demographic values ("GuestData"). Members are created from the "Guest" prefab with their values
// as spawn properties; they join the brain when their components are added.
#pragma once

#include "Src/Game/Guests/GuestNameComponentManager.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/kestromath/fVector.h"
#include "kestro/src/core/time/fRandom.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class LuaStateHolder;

namespace Game::Guests
{
class GuestBrainComponentManager;
class GuestWanderPointComponentManager;
class MultipartHelperScript;

enum GuestGroupType : uint8_t
{
    kSingleTeen = 0,
    kSingleAdult,
    kTeenCouple,
    kAdultCouple,
    kTeenGroup,
    kAdultGroup,
    kFamily,
    kGroupTypeCount
};
enum GuestAge : uint8_t
{
    kChild = 0,
    kTeen = 1,
    kAdult = 2,
};

// One group type's ranges in the "guestdemographicsettings" resource (48 bytes).
struct GuestDemographicRanges
{
    float minRideIntensity[2];
    float maxRideIntensity[2];
    float maxRideNauseaComfortable[2];
    float maxRideNauseaTolerable[2];
    uint32_t cashInHand[2];
    uint32_t cashInReserve[2];
};
static_assert(sizeof(GuestDemographicRanges) == 48, "a demographic record is 48 bytes");
struct GuestDemographicSettings
{
    const GuestDemographicRanges* groupTypes = nullptr;  ///< 7 records, one per group type
};

struct GuestEntranceExitSpec
{
    uint8_t entrance = 0;
    uint8_t exit = 0;
};
static_assert(sizeof(GuestEntranceExitSpec) == 2, "the GuestEntranceExit specification is 2 bytes");

// One member of a spawned group: its spawn properties.
struct GuestSpawnMember
{
    uint8_t gender = 0;
    uint8_t age = 0;
    uint8_t voiceActor = 0;
    uint8_t groupType = 0;
    uint64_t visualsSeed = 0;
    GuestNameID nameSeed = kNoGuestName;
    uint32_t groupId = 0;
    float minRideIntensity = 0.0f, maxRideIntensity = 0.0f;
    float maxRideNauseaComfortable = 0.0f, maxRideNauseaTolerable = 0.0f;
    uint32_t cashInHand = 0, cashInReserve = 0;
};

// Draws the members' (gender, age) of a group type from the generator: at most 6.
uint32_t DrawGroupMembers(uint32_t groupType, uint8_t* genders, uint8_t* ages, fRandomState& random);

class GuestEntranceExitComponentManager final : public ComponentManagerBase
{
public:
    struct Links
    {
        std::function<bool(EntityID, fVector3&)> worldPosition;
        std::function<bool()> parkOpen;
        std::function<uint64_t()> parkRating;
        float guestsPerRating = 0.0f;
        uint32_t maxGuests = 0;
        std::function<uint64_t()> crowdGoalCount;
        // Whether the crowd grid has a segment in the cell of the position.
        std::function<bool(const fVector3&)> onCrowdGrid;
        // The looks seed of a body code ("CM" .. "AF"); without it the "MultipartHelper" script
        // object draws it (0 when there is none).
        std::function<uint64_t(const char* body)> visualsSeed;
        // Queues one member's creation at the entrance.
        std::function<void(EntityID entrance, const GuestSpawnMember&)> createMember;
        GuestBrainComponentManager* brain = nullptr;
        const GuestNameComponentManager* names = nullptr;
        GuestWanderPointComponentManager* wanderPoints = nullptr;
        const GuestDemographicSettings* demographics = nullptr;
    };

    // The script state the "MultipartHelper" object lives in; none without it.
    explicit GuestEntranceExitComponentManager(LuaStateHolder* scriptState = nullptr);
    ~GuestEntranceExitComponentManager() override;

    // Makes the "MultipartHelper" script object in the world's script scope.
    void Construct(World* world, ScriptContextProvider* provider, Entity::ScriptTableReference* scriptTable) override;
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    int64_t GetSpecSize() const override { return sizeof(GuestEntranceExitSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    Links& GetLinks() { return m_links; }
    // The "MultipartHelper" script object; null until Construct made one.
    MultipartHelperScript* MultipartHelper() const { return m_multipart.get(); }
    void Advance(float dt);
    void Advance() { Advance(TimeStep()); }
    // Draws a group of the type and spawns it at the entrance when its members fit in `room`
    // (the guests the park may still take); its member count, or 0 when it did not fit.
    uint32_t SpawnGroup(uint32_t groupType, EntityID entrance, uint64_t room = ~uint64_t(0));
    // The mean position of every entrance and exit (one in both counts twice); the origin for none.
    fVector3 GetEntranceFocus() const;
    EntityID FirstExit() const;
    uint64_t TargetGuests() const;
    float Timer() const { return m_timer; }
    const std::vector<EntityID>& Entrances() const { return m_entrances; }
    const std::vector<EntityID>& Exits() const { return m_exits; }

private:
    Links m_links;
    LuaStateHolder* m_scriptState = nullptr;
    std::unique_ptr<MultipartHelperScript> m_multipart;
    std::vector<EntityID> m_entrances;
    std::vector<EntityID> m_exits;
    float m_timer = 0.0f;
    // The arrivals' draws (entrance, group, members, tolerances, cash) come from a sequence of
    // their own: what other tasks of the frame draw, and in which order, never moves the park's
    // arrivals.
    fRandomState m_random;
    // The missing demographic settings are a content error, said once per park.
    bool m_demographicsMissingSaid = false;
};
} // namespace Game::Guests
