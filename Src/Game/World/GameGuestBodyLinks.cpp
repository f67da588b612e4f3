// The guests' bodies in the park world: the visuals creator's tokens and lookups, the visual
// parts' render flags, groups riding the crowd's particles, lost groups brought back, and the
// brain's component changes through the prefab manager. Links left empty answer as absent
// subsystems.
#include "Src/Game/World/GameWorld.h"

#include "Src/Game/Crowd/CrowdGoalComponentManager.h"
#include "Src/Game/Crowd/CrowdGrid.h"
#include "Src/Game/Crowd/CrowdSimulation.h"
#include "Src/Game/Guests/CrowdParticleGuests.h"
#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestDataComponentManager.h"
#include "Src/Game/Guests/GuestEntranceExit.h"
#include "Src/Game/Guests/GuestInCrowdComponentManager.h"
#include "Src/Game/Guests/GuestLogicalComponentManager.h"
#include "Src/Game/Guests/GuestLostComponentManager.h"
#include "Src/Game/Guests/GuestMessages.h"
#include "Src/Game/Guests/GuestVisualComponentManager.h"
#include "Src/Game/Guests/GuestVisualCreatorComponentManager.h"
#include "Src/Game/Scenery/SceneGraphRenderFlags.h"
#include "data/prefab/EntityCreateParams.h"
#include "data/prefab/PrefabManager.h"
#include "data/prefab/PropertyValues.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"

#include <cstring>

namespace
{
// Motion graphs do not run in the park yet: no guest has variables.
struct NoMotionGraphVariables final : Game::Guests::MotionGraphVariableSource
{
    // Answering null for every entity tells callers there is nothing to read or write, so code
    // that takes a variable source needs a null check and no special case for this world.
    Game::Guests::MotionGraphVariables* GetVariables(EntityID) override { return nullptr; }
};
// Static storage keeps the address given to the characters below valid for the whole run. The
// object holds no state, so several worlds can share it.
NoMotionGraphVariables g_noMotionGraphVariables;
} // namespace

// Held on the heap through m_guestBodies, because managers keep raw pointers to its members. Its
// address must not change while those links are set, so it is created once and never moved or
// replaced in place.
struct GameWorld::GuestBodies
{
    Game::Guests::CrowdParticleGuests particles;
    Game::SceneryLib::Editor::SceneGraphRenderFlags renderFlags;
    // Guests the brain removed (it removes them only at the exit); main thread only.
    uint64_t leftAtExit = 0;
    GuestBodies(Game::Crowd::CrowdSimulation* crowd, TransformManager* transforms, SceneGraphObjectComponentManager* flags)
        : particles(crowd, transforms), renderFlags(flags)
    {
    }
};

// Fills the links that need the bodies object, and is reached from the end of InitialiseGuests.
// Each manager is linked only if the world has it, and the lambdas capture plain pointers by
// value: a subsystem that is null now stays absent for that link, even if the world gains one
// later.
void GameWorld::InitialiseGuestBodies()
{
    using namespace Game::Guests;
    const GameWorldManagers& m = m_gameManagers;
    ComponentManagerSet* set = GetComponentManagers();
    if (!set)
        return;
    // The cast is unchecked, so the manager registered as "Transform" has to be a
    // TransformManager. A failed lookup stays null, and the position lambdas test for that.
    auto* transforms = static_cast<TransformManager*>(FindComponentManagerByName(*set, "Transform"));
    Entity::EntityManagerImpl* entities = GetEntityManager();
    Prefabs::PrefabManager* prefabs = GetPrefabManager();
    Messaging::Manager* messages = GetMessageManager();
    Game::Crowd::CrowdSimulation* crowd = m_crowd;
    Game::Crowd::CrowdGoalComponentManager* goals = m.crowdGoal;
    // A second call keeps the existing object, and with it the exit count and the particles, but
    // also the crowd and transforms passed the first time. The dynamic_cast yields null if the
    // named manager is missing or of another type.
    if (!m_guestBodies)
        m_guestBodies = new (std::nothrow) GuestBodies(
            crowd, transforms, dynamic_cast<SceneGraphObjectComponentManager*>(FindComponentManagerByName(*set, "SceneGraphObject")));
    // With nothrow a failed allocation gives null instead of an exception. Leaving here means none
    // of the links below are set, since several would point into the object.
    if (!m_guestBodies)
        return;
    CrowdParticleGuests& particles = m_guestBodies->particles;
    particles.Characters().SetManagers(transforms, m.guestLogical, &g_noMotionGraphVariables);
    InitialiseCrowdLocomotion(particles);
    InitialiseFacilities();

    // Token and completion test work as a pair: without an entity manager the token is 0 and every
    // token counts as completed, so a caller waiting on a request is not held up forever.
    auto takeToken = [entities]() -> int64_t { return entities ? int64_t(entities->TakeRequestToken()) : 0; };
    auto completed = [entities](int64_t token) { return !entities || entities->HaveRequestsCompleted(uint64_t(token)); };
    auto destroy = [entities](EntityID e) {
        if (entities && e)
            entities->DestroyEntity(e);
    };

    if (m.guestVisual)
        m.guestVisual->GetLinks().renderFlags = &m_guestBodies->renderFlags;
    // One "MultipartHelper" object per world draws the seeds and builds the looks.
    if (m.guestVisualCreator && m.guestEntranceExit)
        m.guestVisualCreator->SetScript(m.guestEntranceExit->MultipartHelper());

    // These links carry a group onto a crowd particle: create the particle under a token, wait for
    // completion, read its transform, set its goal, then report arrival or loss by message.
    if (GuestInCrowdComponentManager* inCrowd = m.guestInCrowd)
    {
        GuestInCrowdComponentManager::Links& l = inCrowd->GetLinks();
        l.takeRequestToken = takeToken;
        l.haveRequestsCompleted = completed;
        l.createParticle = [prefabs](const char* prefab, int64_t groupType, const fTransformQ& at, int64_t token) -> EntityID {
            if (!prefabs)
                return 0;
            Prefabs::EntityCreateParams request;
            request.prefabName = fStringA(prefab);
            // Only this prefab receives a GroupType property; any other name is queued with no
            // property values, and groupType is ignored. The names are compared as strings, since
            // two equal char pointers cannot be relied on.
            if (fStringA(prefab) == fStringA("CrowdParticle"))
            {
                auto* values = new Prefabs::PropertyValues();
                values->SetInteger("GroupType", groupType);
                request.propertyValues = values;
            }
            request.position = at.position;
            request.orientation = at.orientation;
            request.hasTransform = 1;
            request.token = token;
            const EntityID id = prefabs->QueueCreateEntity(request);
            // Released only after queueing, because the queue call still reads the request and the
            // property values it carries.
            request.Release();
            return id;
        };
        l.destroyEntity = destroy;
        l.worldTransform = [transforms](EntityID e, fTransformQ& out) {
            return transforms && transforms->FindWorldTransform(e, out);
        };
        GuestDataComponentManager* data = m.guestData;
        // A guest without data answers 0, which the caller cannot tell from a record whose
        // groupType is 0.
        l.groupType = [data](EntityID guest) -> int64_t {
            const GuestDataSpec* d = data ? data->Find(guest) : nullptr;
            return d ? d->groupType : 0;
        };
        l.setParticleGoal = [goals](EntityID particle, EntityID goal) {
            if (goals)
                goals->SetParticleGoal(particle, goal);
        };
        l.isGoal = [goals](EntityID goal) { return goals && goals->HasGoal(goal); };
        // The fallback is -1 rather than 0, so that a missing goal manager is not mistaken for
        // group 0.
        l.goalGroupOf = [goals](EntityID goal) { return goals ? goals->GoalGroupOf(goal) : -1; };
        l.postGroupArrived = [messages](uint32_t group) {
            if (messages)
                GroupArrivedAtDestinationMessage::Post(*messages, int32_t(group));
        };
        l.postGroupLost = [messages](uint32_t group) {
            if (messages)
                GroupLostMessage::Post(*messages, int32_t(group));
        };
        l.particles = &particles;
    }

    if (GuestLostComponentManager* lost = m.guestLost)
    {
        GuestLostComponentManager::Links& l = lost->GetLinks();
        l.transforms = transforms;
        l.crowd = crowd;
        l.entrances = m.guestEntranceExit;
        l.postGroupFound = [messages](uint32_t group) {
            if (messages)
                GroupFoundMessage::Post(*messages, int32_t(group));
        };
    }

    // The cell comes from X and Z alone, then the height picks a segment within it, so a point
    // above or below the walkable ground can still fail. The order matters: hit is read only once
    // CellAt has filled it.
    if (GuestEntranceExitComponentManager* entrances = m.guestEntranceExit)
        // A group is made only where the crowd can carry it.
        entrances->GetLinks().onCrowdGrid = [crowd](const fVector3& at) {
            Game::Crowd::CrowdCellHit hit;
            return crowd && Game::Crowd::CrowdGrid::CellAt(at.X(), at.Z(), hit) &&
                   crowd->FindSegmentAt(hit.cell, hit.subCell, at.Y()) != nullptr;
        };

    if (GuestBrainComponentManager* brain = m.guestBrain)
    {
        GuestBrainLinks& l = brain->Links();
        l.nextRequestToken = takeToken;
        l.haveRequestsCompleted = completed;
        l.queueAddComponent = [prefabs](EntityID guest, const char* component, const void* spec, size_t size,
                                        int64_t token) {
            if (!prefabs)
                return;
            // The spec bytes are copied into a block of the same size, so the caller's spec may go
            // out of scope as soon as this returns. It must be plain data, readable for size
            // bytes, because memcpy runs no constructors.
            Prefabs::ComponentParams* params = Prefabs::ComponentParams::NewWithBlock(size);
            std::memcpy(params->Block(), spec, size);
            prefabs->QueueAddComponent(guest, component, params, token);
        };
        l.queueRemoveComponent = [prefabs](EntityID guest, const char* component) {
            if (prefabs)
                prefabs->QueueRemoveComponent(guest, component);
        };
        uint64_t* left = &m_guestBodies->leftAtExit;
        // Counts a guest only when DestroyEntity reports success. A zero id, a missing entity
        // manager or a refused destroy leaves the count as it was, so three calls with one refusal
        // add 2.
        l.destroyEntity = [entities, left](EntityID guest) {
            if (entities && guest && entities->DestroyEntity(guest))
                ++*left;
        };
        GuestDataComponentManager* data = m.guestData;
        l.motionGraphFlag = [data](EntityID guest) -> uint8_t { return data ? data->MotionGraphFlag(guest) : 0; };
        GuestInCrowdComponentManager* inCrowd = m.guestInCrowd;
        l.setGroupCrowdDestination = [inCrowd](uint32_t group, EntityID destination) {
            if (inCrowd)
                inCrowd->SetGroupDestination(group, destination);
        };
    }
}

// Null means there are no guest bodies, which differs from a pointer to a count of 0. The pointer
// is good only until DropGuestBodies, so read through it rather than keep it.
const uint64_t* GameWorld::GuestsLeftAtExit() const
{
    return m_guestBodies ? &m_guestBodies->leftAtExit : nullptr;
}

const Game::Guests::CrowdParticleGuests* GameWorld::GetCrowdParticleGuests() const
{
    return m_guestBodies ? &m_guestBodies->particles : nullptr;
}

// Links into the bodies are cleared before the delete, because the in-crowd manager holds a
// pointer to the particles and the visual manager one to the render flags. Facilities and
// locomotion are dropped in the reverse of their set-up order, also before the delete, as
// locomotion was given the particles. With no bodies the delete does nothing, and the null
// afterwards lets a later initialise build a new object.
void GameWorld::DropGuestBodies()
{
    const GameWorldManagers& m = m_gameManagers;
    if (m.guestInCrowd)
        m.guestInCrowd->GetLinks() = Game::Guests::GuestInCrowdComponentManager::Links{};
    if (m.guestLost)
        m.guestLost->GetLinks() = Game::Guests::GuestLostComponentManager::Links{};
    if (m.guestVisual)
        m.guestVisual->GetLinks().renderFlags = nullptr;
    DropFacilities();
    DropCrowdLocomotion();
    delete m_guestBodies;
    m_guestBodies = nullptr;
}
