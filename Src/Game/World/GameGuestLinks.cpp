// The guest managers' links into the park world: positions from the transforms, the park's open
// flag, rating and cash, the crowd's goals and routes, and the guest managers among themselves.
// Links left empty answer as absent subsystems.
#include "Src/Game/World/GameWorld.h"

#include "Src/Game/Crowd/CrowdGoalComponentManager.h"
#include "Src/Game/Crowd/CrowdSimulation.h"
#include "Src/Game/Facilities/FreeformQueueComponentManager.h"
#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestDestinationChoice.h"
#include "Src/Game/Guests/GuestDestinationComponentManager.h"
#include "Src/Game/Guests/GuestEntranceExit.h"
#include "Src/Game/Guests/GuestMessages.h"
#include "Src/Game/Guests/GuestNameComponentManager.h"
#include "Src/Game/Guests/GuestQueueingComponentManager.h"
#include "Src/Game/Guests/GuestWanderPointComponentManager.h"
#include "Src/Game/Park/MoneyComponentManager.h"
#include "Src/Game/Park/ParkOpenForGuestsState.h"
#include "Src/Game/Park/ParkRatingComponentManager.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/time/fRandom.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "Src/Game/Park/ParkTimeComponentManager.h"
#include "data/prefab/PrefabManager.h"
#include "data/prefab/PropertyValues.h"

// Builds a few shared lambdas first, then hands them to the entrance manager and the brain, and
// ends by linking the bodies. Either manager alone is enough to go on; with neither, nothing is
// linked, the bodies included. Links are assigned field by field and never reset as a whole,
// because InitialiseGuestBodies fills other fields of the same two structures.
void GameWorld::InitialiseGuests()
{
    using namespace Game::Guests;
    const GameWorldManagers& m = m_gameManagers;
    if (!m.guestBrain && !m.guestEntranceExit)
        return;
    auto* transforms = static_cast<TransformManager*>(FindComponentManagerByName(*GetComponentManagers(), "Transform"));
    // Returns false for entity 0, a missing transform manager or an entity without a transform,
    // and then leaves out untouched. Callers must test the result or set a default first.
    auto position = [transforms](EntityID e, fVector3& out) {
        fTransformQ t;
        if (!transforms || e == 0 || !transforms->FindWorldTransform(e, t))
            return false;
        out = t.position;
        return true;
    };
    ParkOpenForGuestsState* open = m_openForGuests;
    // The state object is captured, not its answer, so IsOpen is asked on each call and a park
    // that opens or closes later is noticed. Without the object the park counts as closed.
    auto parkOpen = [open] { return open && open->IsOpen(); };
    Game::Park::ParkRatingComponentManager* rating = m.parkRating;
    auto parkRating = [rating]() -> uint64_t { return rating ? rating->GetParkRating() : 0; };
    Game::Crowd::CrowdSimulation* crowd = m_crowd;
    // Without a crowd the answer is 0, the same value for every goal and starting point.
    auto route = [crowd](EntityID goal, const fVector3& from) -> uint32_t {
        return crowd ? crowd->FindRoute(goal, from, nullptr, nullptr) : 0u;
    };

    GuestEntranceExitComponentManager* entrances = m.guestEntranceExit;
    if (entrances)
    {
        GuestEntranceExitComponentManager::Links& l = entrances->GetLinks();
        l.worldPosition = position;
        // Guests arrive only while the park is open for them and its clock is in the opening
        // hours (a park without its clock keeps the open state alone).
        Game::Park::ParkTimeComponentManager* clock = m.parkTime;
        // The null checks on the clock and its Spec come before the opening hours are asked. An
        // open park with a clock outside its hours gives false, while an open park whose clock has
        // no Spec gives true. The brain gets the plain parkOpen instead, so the clock limits
        // arrivals without telling the brain that the park has closed.
        l.parkOpen = [open, clock] {
            return open && open->IsOpen() && (!clock || !clock->Spec() || clock->IsInOpeningHours());
        };
        l.parkRating = parkRating;
        // These figures are copied once, so settings changed afterwards do not reach the entrances
        // until this runs again. Without settings the links keep the values they already had.
        if (rating && rating->Settings())
        {
            l.guestsPerRating = rating->Settings()->RatingScale;
            l.maxGuests = rating->Settings()->RatingLimit;
        }
        Game::Crowd::CrowdGoalComponentManager* goals = m.crowdGoal;
        l.crowdGoalCount = [goals]() -> uint64_t { return goals ? goals->GoalCount() : 0; };
        // Each member is a "Guest" on the crowd's ground within a metre of its entrance, carrying
        // what its spawn drew.
        Prefabs::PrefabManager* prefabs = GetPrefabManager();
        // The entrance must have a position even when a crowd will supply the final spot; if it
        // has none, or there is no prefab manager, the member is dropped without any report to the
        // caller.
        l.createMember = [prefabs, position, crowd, transforms](EntityID entrance, const GuestSpawnMember& member) {
            fVector3 at(0.0f, 0.0f, 0.0f);
            if (!prefabs || !position(entrance, at))
                return;
            fTransformQ place;
            place.position = at;
            place.orientation = fQuaternion::Identity();
            // This replaces the whole transform, orientation included. The entrance's own position
            // with no rotation remains only when the crowd or the transforms are absent.
            if (crowd && transforms)
                place = Game::Crowd::RandomCrowdPointNear(entrance, *crowd, *transforms);
            // The spawn's draws travel as named properties, so each name here has to match what
            // the guest's components read. A field added to GuestSpawnMember reaches the new guest
            // only if it is also set here.
            auto* values = new Prefabs::PropertyValues();
            values->SetInteger("GroupID", member.groupId);
            values->SetInteger("Gender", member.gender);
            values->SetInteger("Age", member.age);
            values->SetInteger("GroupType", member.groupType);
            values->SetInteger("VoiceActor", member.voiceActor);
            values->SetInteger("VisualsSeed", int64_t(member.visualsSeed));
            values->SetInteger("NameSeed", int64_t(member.nameSeed));
            values->SetFloat("MinRideIntensity", member.minRideIntensity);
            values->SetFloat("MaxRideIntensity", member.maxRideIntensity);
            values->SetFloat("MaxRideNauseaComfortable", member.maxRideNauseaComfortable);
            values->SetFloat("MaxRideNauseaTolerable", member.maxRideNauseaTolerable);
            values->SetInteger("CashInHand", member.cashInHand);
            values->SetInteger("CashInReserve", member.cashInReserve);
            Prefabs::EntityCreateParams request;
            request.prefabName = fStringA("Guest");
            request.propertyValues = values;
            request.position = place.position;
            request.orientation = place.orientation;
            request.hasTransform = 1;
            // No token is set and the returned id is not used, so the entrance has no handle for
            // following this member's creation, unlike a crowd particle's.
            prefabs->QueueCreateEntity(request);
            request.Release();
        };
        l.brain = m.guestBrain;
        l.names = m.guestName;
        l.wanderPoints = m.guestWanderPoint;
        // The data stays with the content the world keeps loaded.
        if (ResourceContext* context = GetResourceContext())
        {
            // The reference ends with this block while the raw data pointer stays in the links, so
            // the pointer is valid only as long as that content remains loaded. The cast is
            // unchecked and relies on the resource holding GuestDemographicSettings.
            ResourceReference demographics{fStringA("Default:guestdemographicsettings"), context};
            l.demographics = static_cast<const GuestDemographicSettings*>(demographics.Data());
        }
    }

    if (GuestBrainComponentManager* brain = m.guestBrain)
    {
        GuestBrainLinks& l = brain->Links();
        l.worldPosition = position;
        l.parkOpen = parkOpen;
        l.parkRating = parkRating;
        // Copied once, like the entrance figures above; the brain's links keep their earlier
        // values when there are no settings.
        if (rating && rating->Settings())
        {
            l.stayBase = rating->Settings()->StayBase;
            l.stayPower = rating->Settings()->StayPower;
            l.staySpread = rating->Settings()->StaySpread;
        }
        // The exit is looked up on each call, so one added later is found. 0 means there is no
        // entrance manager to ask.
        l.firstExit = [entrances]() -> EntityID { return entrances ? entrances->FirstExit() : 0; };
        Game::Park::MoneyComponentManager* money = m.money;
        l.addCash = [money](int64_t delta) {
            if (money)
                money->ModifyCash(delta, false);
        };
        l.wanderPoints = m.guestWanderPoint;
        l.destinations = m.guestDestination;
        Messaging::Manager* messages = GetMessageManager();
        l.postPassedTicketBooth = [messages](EntityID queue, uint32_t members) {
            if (messages)
                GroupPassedThroughTicketBoothMessage::Post(*messages, queue, members);
        };
        const GuestAISettings* settings = brain->Settings();
        const GuestDestinationComponentManager* destinations = m.guestDestination;
        // Taken by address so that each draw advances the brain's own random state. A copy would
        // repeat the same sequence at every decision and leave the brain's state behind.
        fRandomState* decisionRandom = &brain->DecisionRandom();
        // A ride queue's figures as the queue manager keeps them.
        const GuestQueueingComponentManager* queueing = m.guestQueueing;
        // False means the entity has no ride queue, and the three outputs are then left as they
        // were.
        auto rideQueue = [queueing](EntityID queue, float& fullness, uint32_t& guests, float& length) {
            const GuestQueueingComponentManager::GuestQueue* q = queueing ? queueing->FindQueue(queue) : nullptr;
            if (!q)
                return false;
            fullness = q->fullness;
            // The count is signed, so it is clamped before the cast: -1 becomes 0 here, where a
            // bare cast would give 4294967295 guests.
            guests = uint32_t(q->guestCount > 0 ? q->guestCount : 0);
            length = q->Length();
            return true;
        };
        // A facility's freeform queue rates its availability by how long it has been too full.
        const Game::Attractions::FreeformQueueComponentManager* freeform = m.freeformQueue;
        // The same contract as rideQueue: false for a facility without such a queue, with busyness
        // untouched.
        auto freeformQueue = [freeform](EntityID facility, float& busyness) {
            const Game::Attractions::FreeformQueue* q = freeform ? freeform->FindQueue(facility) : nullptr;
            if (!q)
                return false;
            busyness = q->busyness;
            return true;
        };
        // A fresh set of choice links is filled on every call, from pointers captured once. The
        // unnamed first argument is ignored, since the choice works from the group record and its
        // position. The brain's links hold this lambda, so the captured managers must outlive its
        // use.
        l.chooseDestination = [settings, destinations, route, rideQueue, freeformQueue, decisionRandom](
                                  uint32_t, const GuestGroupRecord& group, const fVector3& from,
                                  GuestThoughtCollector* collector, EntityID& arrival) -> EntityID {
            DestinationChoiceLinks choice;
            choice.settings = settings;
            choice.destinations = destinations;
            choice.route = route;
            choice.rideQueue = rideQueue;
            choice.freeformQueue = freeformQueue;
            choice.random = [decisionRandom] { return fRandomFloat(*decisionRandom); };
            const GuestDestinationRecord* record = nullptr;
            const EntityID chosen = ChooseDestination(choice, group, from, collector, &record);
            // The chosen entity and the place to walk to can differ: a record for entity 40 with
            // arrivalEntity 41 returns 40 and sets arrival to 41. The record stays null unless
            // ChooseDestination sets it, and arrival is then 0, so the caller never sees a stale
            // value from an earlier choice.
            arrival = record ? record->arrivalEntity : 0;
            return chosen;
        };
    }
    // Runs even when only one of the two managers exists, since the function checks each manager
    // for itself.
    InitialiseGuestBodies();
}
