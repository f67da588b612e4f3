// The guests' world-save block ("GuestSerialisation", version 10): the groups in ascending id order,
// each followed by its members with what spawns them again, the queue states of queueing groups,
// the train seats of riding groups and the place of the shop a walking group's target names
// (version 8 blocks, without seats, and version 9 blocks, without shop places, still load). Loading
// only reads the records; the guests are made again when the game asks for it (CompleteLoad), once
// the world load has finished and the park's shops stand again.
//
// A block is refused whole at the first value out of range or the first failed read: counts
// larger than the bytes left, member counts outside 1..6 or past the guest count, behaviours the
// writer never writes, and indices past the tables they select in.
#pragma once

#include "Src/Game/Guests/GuestQueueingComponentManager.h"
#include "data/serialisation/WorldSerialisation.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fRotation.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace Serialisation
{
class Reader;
class Writer;
}

namespace Game::Guests
{
constexpr uint8_t kSavedBehaviourIdle = 0, kSavedBehaviourQueueing = 3, kSavedBehaviourOnRide = 4;

struct GuestSaveGroupRecord
{
    uint8_t memberCount = 0;
    uint32_t cashInHand = 0, cashInReserve = 0;
    float timeInPark = 0.0f, stayFactor = 0.0f, spendingFactor = 0.0f;
    uint8_t behaviour = 0;  ///< Idle, Queueing or OnRide; every other behaviour saves as Idle
    uint8_t endeavour = 0;
    EntityID target = 0;
    QueueGroupSavedState queue;  ///< meaningful when queueing
    // Set when the target of a group saved Idle is a shop: where the shop's entity stood. A park's
    // script makes its shops anew in each run, under new ids, so a loaded group finds its shop
    // again by this place rather than by the saved entity.
    uint8_t shopPlaced = 0;
    float shopPlace[3] = {};
};

// Where a member of a riding group sits: its train and the index of its station place, which is
// the index of its seat in the train's seat list. A member walking to its place or out of the
// station is not seated.
struct RiderSeatSavedState
{
    uint8_t seated = 0;
    EntityID train = 0;
    uint32_t place = 0;
};

struct GuestSaveRecord
{
    uint8_t gender = 0, age = 0, ethnicity = 0, groupType = 0, groupPos = 0;
    uint64_t visualsSeed = ~0ull, nameSeed = ~0ull;
    uint8_t voiceActor = 0;
    fTransformQ transform{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f, 0.0f)};
    float rideTolerances[4] = {};  ///< MinRideIntensity, MaxRideIntensity, MaxRideNauseaComfortable, MaxRideNauseaTolerable
    float needs[6] = {};
    QueuedGuestSavedState queue;  ///< meaningful when its group is queueing
    RiderSeatSavedState seat;     ///< meaningful when its group is riding
};

// Groups in order; each group's members follow one another in the guest array.
struct GuestSaveData
{
    std::vector<GuestSaveGroupRecord> groups;
    std::vector<GuestSaveRecord> guests;
};

struct GuestSaveLimits
{
    static constexpr uint8_t kMaxMembers = 6, kMaxEndeavour = 8, kMaxGender = 1, kMaxAge = 2, kMaxEthnicity = 3,
                             kMaxGroupType = 6, kMaxGroupPos = 8, kMaxVoiceActor = 8;
    // A seat's place index past it is refused (the largest train of the content has far fewer).
    static constexpr uint32_t kMaxSeatPlace = 1023;
};

constexpr uint32_t kGuestSaveVersionWithoutSeats = 8, kGuestSaveVersionWithoutShopPlaces = 9, kGuestSaveVersion = 10;

class GuestDestinationComponentManager;

// How far a loaded group's shop may stand from its saved place and still be taken for it.
constexpr float kShopPlaceTolerance = 0.5f;
// The shop (a destination of the freeform-or-shop kind) standing nearest a saved shop place within
// kShopPlaceTolerance; 0 for none or without destinations.
EntityID FindShopAtSavedPlace(const GuestDestinationComponentManager* destinations, const float place[3]);

// The queue's forward direction of a target orientation: the unit Z axis rotated.
void QueueForward(const fQuaternion& q, float out[3]);

// The saved behaviour of a group and the queue states of its members (records[i] is members[i],
// its transform already filled): Queueing and OnRide are kept and every other behaviour saves as
// Idle; a queueing group the queue manager no longer keeps saves as Idle without endeavour or
// target. A member without a queue record of its own keeps its place by index, at rest where it
// stands.
void ApplySavedBehaviour(GuestSaveGroupRecord& group, uint8_t behaviour, uint32_t groupId,
                         const std::vector<EntityID>& members, const GuestQueueingComponentManager* queueing,
                         GuestSaveRecord* records);

// What a save holds, by the groups' saved behaviour: walking (saved Idle), queueing and riding,
// the walking groups whose target is a shop saved with its place, and the seated riders' places,
// as "groups G (walking w, queueing q, riding r), guests N (walking w, queueing q, riding r), shop
// targets T, seated S (places p1 p2 ...)" ("(places none)" for none).
std::string DescribeSavedGuests(const GuestSaveData& data);

// Writes the block of the version given (the version before seats leaves the riders' seats out,
// and the versions before shop places the shops' places, as older saves hold them).
void WriteGuestSave(Serialisation::Writer& writer, const GuestSaveData& data, uint32_t version = kGuestSaveVersion);
// False, with out emptied, at the first failed read or value out of range. Target and train
// entities map through the reader's loaded ids when it has them, else stay save indices. A block
// of the version without seats reads every rider unseated, and one without shop places reads no
// group's shop place.
bool ReadGuestSave(Serialisation::Reader& reader, GuestSaveData& out, uint32_t version = kGuestSaveVersion);

// What saving and recreating the guests needs of the world. The program answers it from the
// guest brain, data, name, queueing, destination and station managers and the prefab manager.
class GuestSaveWorld
{
public:
    virtual ~GuestSaveWorld() = default;
    // The saved groups and guests as the world holds them now (queue states included).
    virtual void Gather(GuestSaveData& out) = 0;
    // A new completion token for the recreation requests.
    virtual uint64_t NewToken() = 0;
    // A new group in the brain with the record's values; its id.
    virtual uint32_t AllocateGroup(const GuestSaveGroupRecord& group) = 0;
    // Queues the creation of a "Guest" with the record's spawn values in the group; its entity.
    virtual EntityID QueueCreateGuest(const GuestSaveRecord& guest, uint32_t group, uint64_t token) = 0;
    // Queues "GuestQueueing" on a recreated member with the saved states (copied by the callee).
    virtual void QueueAddQueueing(EntityID guest, uint32_t group, EntityID queue, const QueueGroupSavedState& g,
                                  const QueuedGuestSavedState& s, uint64_t token) = 0;
    // Hands a recreated riding group to its station again.
    virtual void BoardAgain(EntityID station, uint32_t group, const std::vector<EntityID>& members) = 0;
    // Puts a recreated riding group with seated members back into their seats (seats[i] is
    // members[i]'s); false when the station cannot take them, and the group then boards again.
    virtual bool SeatAgain(EntityID station, uint32_t group, const std::vector<EntityID>& members,
                           const std::vector<RiderSeatSavedState>& seats) = 0;
    // The shop standing at the place (within kShopPlaceTolerance), 0 for none.
    virtual EntityID FindShopAt(const float place[3]) = 0;
};

// The save client: writes what the world gathers, keeps what a load read until CompleteLoad.
class GuestSerialisationClient final : public Serialisation::WorldSerialisationClient
{
public:
    static constexpr uint32_t kVersion = kGuestSaveVersion;
    static constexpr const char* kName = "GuestSerialisation";

    explicit GuestSerialisationClient(GuestSaveWorld& world) : m_world(world) {}

    void Save(Serialisation::Writer& writer) override;
    // The version before seats loads its riders unseated and the one before shop places its
    // groups without their shops' places; any other version loads no guests.
    bool AcceptsOlderVersion(uint32_t version) override
    {
        return version == kGuestSaveVersionWithoutSeats || version == kGuestSaveVersionWithoutShopPlaces;
    }
    bool Stage(Serialisation::Reader& reader, uint32_t savedVersion) override;
    void Load(Serialisation::Reader& reader, uint32_t savedVersion) override;

    // Recreates the pending groups and guests; the completion token, or -1 with nothing pending. A
    // group saved with its shop's place takes the shop standing there now as its target; without
    // one there it loses its target and endeavour and decides afresh. The park's script calls it
    // once the park's shops are made again.
    int64_t CompleteLoad();
    const GuestSaveData& Pending() const { return m_pending; }

private:
    GuestSaveWorld& m_world;
    GuestSaveData m_pending;
};

// The "GuestSerialisation" component marks the guests that are saved with the park; it takes no
// specification data. The world registers the save client beside it.
class GuestSerialisationComponentManager final : public ComponentManagerBase
{
public:
    GuestSerialisationComponentManager() : ComponentManagerBase(fStringA("GuestSerialisation")) {}

    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    int64_t GetSpecSize() const override { return 1; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    bool Carries(EntityID guest) const;
    // The marked guests in ascending entity order.
    std::vector<EntityID> Guests() const;

private:
    mutable std::mutex m_lock;
    std::unordered_set<EntityID> m_guests;
};
} // namespace Game::Guests
