// Flat rides: creation, placement, pick up, removal and loading through edit tokens.
#include "Src/Game/Rides/FlatRideComponentManager.h"

#include "Src/Game/Guests/AttractionOpenState.h"
#include "Src/Game/Rides/FlatRideSaveClient.h"
#include "Src/Game/Rides/RideComponentManager.h"
#include "Src/Game/Rides/Messages/RideMessages.h"
#include "Src/Game/Rides/RideStationComponentManager.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "kestro/src/core/worlds/World.h"

namespace Game::Rides
{
// Takes flat ride edit tokens from request to placed ride and back. Adding, loading and removing
// only queue work under m_lock, and a single preview slot tracks the entities being previewed;
// moving a ride takes effect at once. Update finishes queued work when the services report its
// request complete: it places the ride, restores any saved state, then adds trains and posts one
// message. m_lock is recursive because these methods call each other while holding it. m_mapLock
// guards the token and name maps and, where both are held, is taken second.
FlatRideComponentManager::FlatRideComponentManager() : ComponentManagerBase(fStringA("FlatRide")) {}

FlatRideComponentManager::~FlatRideComponentManager() = default;

// Managers are looked up only where no link is set yet, so links given earlier through SetLinks
// stay. A manager that is missing or of another type leaves the link null, and the code using it
// skips that work.
void FlatRideComponentManager::Init(ComponentManagerSet* set, World* world, ScriptContextProvider*)
{
    if (!m_messaging)
        m_messaging = GetMessagingManager();
    if (set)
    {
        if (!m_openStates)
            m_openStates = dynamic_cast<Game::Guests::AttractionOpenStateComponentManager*>(
                set->FindManager(fStringA("AttractionOpenState")));
        if (!m_stations)
            m_stations = dynamic_cast<RideStationComponentManager*>(set->FindManager(fStringA("RideStation")));
        if (!m_rides)
            m_rides = dynamic_cast<RideComponentManager*>(set->FindManager(fStringA("Ride")));
    }
    if (world)
        AttachSerialisation(world->GetSerialisation());
}

void FlatRideComponentManager::SetLinks(Messaging::Manager* messaging,
                                        Game::Guests::AttractionOpenStateComponentManager* openStates,
                                        RideStationComponentManager* stations, RideComponentManager* rides)
{
    m_messaging = messaging;
    m_openStates = openStates;
    m_stations = stations;
    m_rides = rides;
}

void FlatRideComponentManager::AttachSerialisation(Serialisation::WorldSerialisation* serialisation)
{
    // The old client is destroyed before a new one is made, so two clients never serve this
    // manager at once. A null serialisation just detaches.
    m_saveClient.reset();
    if (serialisation)
        m_saveClient = std::make_unique<FlatRideSaveClient>(*serialisation, *this);
}

void FlatRideComponentManager::Shutdown()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // A preview still waiting for its entities is released here, because Update will not come
    // round to finish it. Clearing the queues below likewise drops the completion views and token
    // references they hold.
    if (m_preview.token != kNoRequest)
    {
        m_preview.done.Release();
        m_preview.token = kNoRequest;
        m_preview.hide = 0;
    }
    m_saveClient.reset();
    m_creations.clear();
    m_removals.clear();
    std::lock_guard<std::mutex> rides(m_mapLock);
    m_rideMap.clear();
}

bool FlatRideComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& row : batch)
        if (!OnComponentAdded(row.entity))
            return false;
    return true;
}

void FlatRideComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    // Only the map entries go; a token that someone else still references lives on.
    std::lock_guard<std::mutex> hold(m_mapLock);
    for (EntityID e : entities)
    {
        m_rideMap.erase(e);
        m_names.erase(e);
    }
}

bool FlatRideComponentManager::OnComponentAdded(EntityID ride)
{
    // A ride starts unplaced.
    if (m_openStates)
    {
        // These two reasons are taken away again by PlaceRide. The component must therefore exist
        // before placement: reasons added afterwards would stay and keep the ride shut.
        m_openStates->AddNoOpenReason(ride);
        m_openStates->AddNoGuestsReason(ride);
    }
    return true;
}

fStringA FlatRideComponentManager::GetDefaultSupportBase(const fStringA& rideKey)
{
    fStringA out;
    // No services and a failed query both give an empty string, which CreateSupportBase takes as
    // having no base to make.
    if (!m_services || !m_services->QueryRides("GetDefaultSupportBase", rideKey, out))
        return fStringA();
    return out;
}

// Queues the ride and its attached entities and returns their shared request token, or kNoRequest
// when nothing could be queued. The entities are not ready on return; callers wait for the token
// before placing the ride.
int64_t FlatRideComponentManager::CreateRideEntity(FlatRideEditToken& token)
{
    if (!m_services || !m_services->HasPrefab(token.prefabName))
        return kNoRequest;
    RideEntityRequest r;
    r.prefab = token.prefabName;
    r.transform = token.transform;
    r.token = m_services->TakeRequestToken();
    // An id already in the token is passed along and kept, so a ride can be made again under the
    // id it had. Only a token without one takes the id returned by the queue.
    r.preassigned = token.rideEntity;
    const EntityID id = m_services->QueueCreateEntity(r);
    if (id == kNoEntity)
        return kNoRequest;
    if (token.rideEntity == kNoEntity)
        token.SetRideEntity(id);
    // AddRide reads this later to find out whether a previewed ride is still being created.
    token.creationRequest = r.token;
    // The ride, its base and its gates complete under the one request token.
    if (!token.noSupportBase)
        CreateSupportBase(token, r.token);
    if (m_stations)
        m_stations->CreateStationGates(token, r.token);
    return r.token;
}

bool FlatRideComponentManager::CreateSupportBase(FlatRideEditToken& token, int64_t requestToken)
{
    const fStringA base = GetDefaultSupportBase(token.rideKey);
    // False means no base was queued: the ride has no default one, or its prefab is unknown.
    // CreateRideEntity carries on regardless, so a ride without a base is still valid.
    if (base.Length() == 0 || !m_services || !m_services->HasPrefab(base))
        return false;
    RideEntityRequest r;
    r.prefab = base;
    // As a child with an identity transform the base sits at the ride's origin and follows it when
    // it moves. The ride's id must be in the token by now.
    r.parent = token.rideEntity;
    r.transform = IdentityTransform();
    r.token = requestToken;
    token.supportBase = m_services->QueueCreateEntity(r);
    return token.supportBase != kNoEntity;
}

void FlatRideComponentManager::PlaceRide(FlatRideEditToken& token)
{
    // A ride whose entity went (removed meanwhile) has nothing to place.
    const EntityID ride = token.rideEntity;
    if (ride == kNoEntity)
        return;
    if (m_services)
        m_services->SetLocalTransform(ride, token.transform);
    // With noSupportBase 0 an existing base is shown again, and a missing one is created without a
    // request to wait for. With noSupportBase 1 an existing base is destroyed and its id cleared,
    // so a later placement creates a new one.
    if (!token.noSupportBase)
    {
        if (token.supportBase != kNoEntity)
        {
            if (m_services)
                m_services->SetHidden(token.supportBase, false);
        }
        else
            CreateSupportBase(token, kNoRequest);
    }
    else if (token.supportBase != kNoEntity)
    {
        if (m_services)
            m_services->DestroyEntity(token.supportBase);
        token.supportBase = kNoEntity;
    }
    // This undoes the reasons added when the component arrived or when the ride was picked up, and
    // lets the ride open.
    if (m_openStates)
    {
        m_openStates->RemoveNoOpenReason(ride);
        m_openStates->RemoveNoGuestsReason(ride);
    }
    if (m_stations)
        m_stations->PlaceStationGates(token);
}

void FlatRideComponentManager::PickUpRide(FlatRideEditToken& token)
{
    if (token.rideEntity == kNoEntity)
        return;
    if (m_stations)
    {
        const GateTokenRef in = token.entrance, out = token.exit;
        if (in)
            m_stations->PickUpGate(*in);
        // Entrance and exit may be the same gate token, which must be picked up only once.
        if (out && out != in)
            m_stations->PickUpGate(*out);
    }
    // The counterpart of the removal in PlaceRide: a ride in the hand can neither open nor take
    // guests.
    if (m_openStates)
    {
        m_openStates->AddNoOpenReason(token.rideEntity);
        m_openStates->AddNoGuestsReason(token.rideEntity);
    }
}

void FlatRideComponentManager::PreviewAdd(FlatRideEditToken& token, Kestro::Undo::CompletionView done)
{
    // The transform is set before the request copies it. The ride is created 1000 units below the
    // origin, out of sight until the preview is moved.
    token.transform.orientation = fQuaternion::Identity();
    token.transform.position = fVector3(0.0f, -1000.0f, 0.0f, 0.0f);
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    const int64_t request = CreateRideEntity(token);
    // On failure the view is not stored and goes with the parameter, and the preview slot keeps
    // its previous contents.
    if (request == kNoRequest)
        return;
    m_preview.done = std::move(done);
    m_preview.token = request;
    m_preview.hide = 0;
    m_preview.entity = kNoEntity;
}

void FlatRideComponentManager::CancelPreviewAdd(FlatRideEditToken& token)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // The slot is emptied before the entities are destroyed, so the next Update does not try to
    // finish a preview that has gone.
    m_preview.done.Release();
    m_preview.token = kNoRequest;
    m_preview.entity = kNoEntity;
    DestroyRideEntity(token);
}

void FlatRideComponentManager::AddRide(FlatRideEditToken& token, const fTransformQ& transform, uint8_t noSupportBase,
                                       Kestro::Undo::CompletionView done)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    token.transform = transform;
    token.noSupportBase = noSupportBase;
    int64_t request = kNoRequest;
    // An entity in the token means a preview came first. If its request is still running the
    // creation waits for that same request; if it has completed, request stays kNoRequest and the
    // next Update places the ride.
    if (token.rideEntity != kNoEntity)
    {
        // A previewed ride whose entities are still queued is placed only once they exist, or
        // its component would arrive after the placement and leave the ride unplaced.
        if (token.creationRequest != kNoRequest && m_services && !m_services->HaveRequestsCompleted(token.creationRequest))
            request = token.creationRequest;
    }
    else if ((request = CreateRideEntity(token)) == kNoRequest)
        return;  // missing prefab: the step completes as its view goes
    QueueCreation(token, std::move(done), request, nullptr);
}

void FlatRideComponentManager::QueueCreation(FlatRideEditToken& token, Kestro::Undo::CompletionView done,
                                             int64_t requestToken, const FlatRideSavedState* saved)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    {
        std::lock_guard<std::mutex> rides(m_mapLock);
        // The ride becomes findable by its entity while its creation is still queued. The token
        // must already hold the entity id, as that is the key.
        m_rideMap[token.rideEntity].Reset(&token);
    }
    PendingCreation c;
    c.done = std::move(done);
    c.token = requestToken;
    c.ride.Reset(&token);
    // The state is copied because it is applied in a later Update, when the caller's object may no
    // longer exist.
    if (saved)
    {
        c.hasSaved = true;
        c.saved = *saved;
    }
    m_creations.push_back(std::move(c));
}

void FlatRideComponentManager::RemoveRide(FlatRideEditToken& token, Kestro::Undo::CompletionView done)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // The last value is the stage: 0 means not yet picked up. The queued reference keeps the token
    // alive until Update has destroyed the ride.
    m_removals.push_back(PendingRemoval{std::move(done), FlatRideTokenRef(&token), 0});
}

void FlatRideComponentManager::PreviewMove(FlatRideEditToken& token, Kestro::Undo::CompletionView done)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    PickUpRide(token);
    // An existing base needs no new entity and so nothing to wait for; the view then goes with the
    // parameter.
    if (token.supportBase != kNoEntity || !m_services)
        return;
    const int64_t request = m_services->TakeRequestToken();
    if (!CreateSupportBase(token, request))
        return;
    // The new base stays hidden until the ride is placed again.
    m_preview.done = std::move(done);
    m_preview.token = request;
    m_preview.hide = 1;
    m_preview.entity = token.supportBase;
}

void FlatRideComponentManager::MoveRide(FlatRideEditToken& token, const fTransformQ& transform, uint8_t noSupportBase)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    token.transform = transform;
    token.noSupportBase = noSupportBase;
    // Nothing is queued here: the ride already exists, so it can be placed within the call.
    PlaceRide(token);
}

// Forgets every entity the token names without destroying anything. Afterwards the token can be
// used to create the ride again, and stale ids are not mistaken for live entities.
void FlatRideComponentManager::ClearEntityIds(FlatRideEditToken& token)
{
    token.SetRideEntity(kNoEntity);
    token.creationRequest = kNoRequest;
    token.supportBase = kNoEntity;
    if (token.entrance)
        token.entrance->gateEntity = kNoEntity;
    if (token.exit)
        token.exit->gateEntity = kNoEntity;
    // The station manager clears the queue connection when there is one; otherwise the token's two
    // connection fields are reset directly.
    if (m_stations)
        m_stations->ClearConnection(token);
    else
    {
        token.connectedBooth = kNoEntity;
        token.hasConnectedQueue = 0;
    }
}

void FlatRideComponentManager::DestroyRideEntity(FlatRideEditToken& token)
{
    // The base and the gates were made as the ride's children and go with it.
    if (m_services && token.rideEntity != kNoEntity)
        m_services->DestroyEntity(token.rideEntity);
    // The ids are cleared only after the destroy call, which needs the ride's id.
    ClearEntityIds(token);
}

bool FlatRideComponentManager::LoadRide(FlatRideEditToken& token, const FlatRideSavedState& saved)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    const int64_t request = CreateRideEntity(token);
    if (request == kNoRequest)
    {
        // A ride that could not be created must not keep ids that point to no entity. Nothing is
        // queued in that case, so the token does not enter the map either.
        ClearEntityIds(token);
        return false;
    }
    // Loading has no undo step waiting for it, hence the empty completion view.
    QueueCreation(token, Kestro::Undo::CompletionView(), request, &saved);
    return true;
}

void FlatRideComponentManager::SetSupportBaseHidden(FlatRideEditToken& token, bool hidden)
{
    if (m_services && token.supportBase != kNoEntity)
        m_services->SetHidden(token.supportBase, hidden);
}

void FlatRideComponentManager::ApplySavedState(EntityID ride, const FlatRideSavedState& saved)
{
    {
        // The inner scope releases the map lock before the open-state manager is called, so that
        // call does not run under it.
        std::lock_guard<std::mutex> rides(m_mapLock);
        m_names[ride] = saved.name;
    }
    if (!m_openStates)
        return;
    switch (saved.openState)
    {
    case Game::Guests::kAttractionOpen: m_openStates->OpenAttraction(ride); break;
    case Game::Guests::kAttractionTesting: m_openStates->TestAttraction(ride); break;
    // Every state other than open and testing, including an unknown value from a save, loads as
    // closed.
    default: m_openStates->CloseAttraction(ride); break;
    }
}

void FlatRideComponentManager::CollectRides(std::vector<FlatRideTokenRef>& out) const
{
    std::lock_guard<std::mutex> hold(m_mapLock);
    // Tokens are appended and whatever the vector already holds is kept. The copied references
    // stay valid after the lock is released.
    for (const auto& [ride, token] : m_rideMap)
        out.push_back(token);
}

FlatRideTokenRef FlatRideComponentManager::GetFlatRideEditToken(EntityID ride) const
{
    std::lock_guard<std::mutex> hold(m_mapLock);
    const auto found = m_rideMap.find(ride);
    // A ride that is not in the map gives an empty reference, so callers must test it before use.
    return found != m_rideMap.end() ? found->second : FlatRideTokenRef();
}

fStringW FlatRideComponentManager::DisplayName(EntityID ride) const
{
    std::lock_guard<std::mutex> hold(m_mapLock);
    auto it = m_names.find(ride);
    return it == m_names.end() ? fStringW() : it->second;
}

void FlatRideComponentManager::SetDisplayName(EntityID ride, const fStringW& name)
{
    std::lock_guard<std::mutex> hold(m_mapLock);
    m_names[ride] = name;
}

void FlatRideComponentManager::Update()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Walking backwards makes erasing safe: with three entries, erasing index 1 moves entry 2 down
    // to a place already visited, and index 0 comes next.
    for (size_t i = m_removals.size(); i-- > 0;)
    {
        PendingRemoval& r = m_removals[i];
        FlatRideEditToken& token = *r.ride;
        // Removal takes two updates. The first only picks the ride up, closing it and lifting its
        // gates; the second removes its train and destroys it.
        if (r.pickedUp == 0)
        {
            PickUpRide(token);
            r.pickedUp = 1;
            continue;
        }
        // The train goes first, since DestroyRideEntity clears the id needed to name it.
        if (m_rides && token.rideEntity != kNoEntity)
            m_rides->RemoveTrain(token.rideEntity, token.rideEntity);
        DestroyRideEntity(token);
        m_removals.erase(m_removals.begin() + std::ptrdiff_t(i));
    }
    // Without services there is nothing to wait for, so the preview counts as complete.
    if (m_preview.token != kNoRequest && (!m_services || m_services->HaveRequestsCompleted(m_preview.token)))
    {
        // The base can be hidden only now that its entity exists. PlaceRide shows it again.
        if (m_preview.hide && m_services)
            m_services->SetHidden(m_preview.entity, true);
        m_preview.done.Release();
        // The request is forgotten so that the preview is finished only once; HasPreview turns
        // false from here.
        m_preview.token = kNoRequest;
    }
    std::vector<EntityID> finished;
    for (size_t i = m_creations.size(); i-- > 0;)
    {
        PendingCreation& c = m_creations[i];
        // A creation without a request passes straight through. One that is still waiting stays
        // queued and does not hold up the others.
        if (c.token != kNoRequest && m_services && !m_services->HaveRequestsCompleted(c.token))
            continue;
        FlatRideEditToken& token = *c.ride;
        finished.push_back(token.rideEntity);
        PlaceRide(token);
        // Saved state follows PlaceRide because the reasons against opening have to be gone before
        // the ride is asked to open.
        if (c.hasSaved)
            ApplySavedState(token.rideEntity, c.saved);
        // Erasing the entry also drops its completion view, so the undo step ends after the ride
        // has been placed. The token reference must not be used past this line.
        m_creations.erase(m_creations.begin() + std::ptrdiff_t(i));
    }
    if (finished.empty())
        return;
    // Trains are added after the whole queue has been walked, and before the message, so that
    // those who receive it find them in place.
    if (m_rides)
        for (EntityID ride : finished)
            m_rides->AddTrain(ride, ride);
    if (m_messaging)
        FlatRideCreatedMessage::Post(*m_messaging, finished);
}

uint64_t FlatRideComponentManager::PendingCreationCount() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Counts rides whose entities are still being made as well as those merely waiting for the
    // next Update.
    return m_creations.size();
}

uint64_t FlatRideComponentManager::PendingRemovalCount() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_removals.size();
}

bool FlatRideComponentManager::HasPreview() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // True only while the preview's entities are awaited, not for as long as the player holds the
    // ride.
    return m_preview.token != kNoRequest;
}
} // namespace Game::Rides
