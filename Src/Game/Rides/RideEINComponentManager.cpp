// Ride ratings, their reaction factors and the guest driver's data streams.
#include "Src/Game/Rides/RideEINComponentManager.h"

#include "Src/Game/Guests/GuestDestinationComponentManager.h"
#include "Src/Game/Rides/Messages/StationMessages.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>

namespace Game::Rides
{
namespace
{
// A decimal integer after spaces and tabs and one sign; reading stops at the first non-digit or
// before the value would overflow.
int32_t ReadStreamIndex(const std::string& piece)
{
    // Leading blanks, then a single sign, then digits: " -12a" gives -12, while a piece without
    // digits gives 0.
    size_t i = 0;
    while (i < piece.size() && (piece[i] == ' ' || piece[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < piece.size() && (piece[i] == '+' || piece[i] == '-'))
        negative = piece[i++] == '-';
    int64_t value = 0;
    for (; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; ++i)
    {
        const int64_t next = value * 10 + (piece[i] - '0');
        // The 64-bit value leaves room to test before narrowing. For "2147483648" the last digit
        // would pass INT_MAX, so the result is 214748364.
        if (next > int64_t(INT_MAX))
            break;
        value = next;
    }
    return int32_t(negative ? -value : value);
}
} // namespace

// Splits the name at underscores and drops empty pieces, so "Intensity_2" asks for intensity with
// index 2 and "_Nausea" for nausea with index -1. Pieces after the second are ignored, and a null
// name reads as an empty one.
GuestDriver::Request GuestDriver::Parse(int32_t stream, const char* name)
{
    std::vector<std::string> pieces;
    std::string piece;
    for (const char* c = name ? name : ""; ; ++c)
    {
        // The terminator is handled like a separator, so the last piece is stored before the loop
        // ends.
        if (*c == '_' || *c == '\0')
        {
            if (!piece.empty())
                pieces.push_back(piece);
            piece.clear();
            if (*c == '\0')
                break;
        }
        else
            piece += *c;
    }
    // Excitement is the fallback for an empty name or an unknown first piece.
    Request r{stream, kRatingExcitement, -1};
    if (!pieces.empty())
    {
        if (pieces[0] == "Intensity")
            r.kind = kRatingIntensity;
        else if (pieces[0] == "Nausea")
            r.kind = kRatingNausea;
    }
    if (pieces.size() >= 2)
        r.index = ReadStreamIndex(pieces[1]);
    return r;
}

void GuestDriver::OnStreamRequested(int32_t stream)
{
    const char* provider = nullptr;
    const char* name = nullptr;
    if (!m_instance || !m_instance->DescribeStream(stream, provider, name))
        return;
    // Streams that name another provider, or none, are left alone, so the request list holds just
    // the streams meant for this driver.
    if (!provider || std::strcmp(provider, kProviderName) != 0)
        return;
    m_requests.push_back(Parse(stream, name));
}

void GuestDriver::OnStreamReleased(int32_t stream)
{
    m_requests.erase(std::remove_if(m_requests.begin(), m_requests.end(),
                                    [&](const Request& r) { return r.stream == stream; }),
                     m_requests.end());
}

// Only factors with a requested stream are overwritten, and the others keep the value the caller
// passed in. When two requests share a kind, the later one in the list wins.
void GuestDriver::ReadValues(float factors[3]) const
{
    if (!m_instance)
        return;
    const Game::Guests::MotionGraphStreamQuery query;
    for (const Request& r : m_requests)
        if (r.kind >= 0 && r.kind < 3)
            factors[r.kind] = m_instance->StreamValue(r.stream, query);
}

// Clearing the instance pointer makes a second call harmless, and later reads then leave the
// factors unchanged.
void GuestDriver::Detach()
{
    m_requests.clear();
    if (m_instance)
        m_instance->RemoveProvider(this);
    m_instance = nullptr;
}

RideEINComponentManager::RideEINComponentManager() : ComponentManagerBase(fStringA("RideEIN")) {}

RideEINComponentManager::~RideEINComponentManager()
{
    // After a Shutdown the rows have no drivers left, and this pass does nothing.
    m_table.ForEachActive([this](Row& row) { DropDriver(row); });
}

void RideEINComponentManager::Configure()
{
    ComponentRegistries* registries = GetRegistries();
    if (!registries)
        return;
    // A ride whose motion graph drives its ratings needs the graph before this component; a ride
    // without one does not wait for it.
    static const char* const kMotionGraph[] = {"motiongraph"};
    Entity::SpecDefFeatures features;
    features.names[Entity::SpecDefFeatures::RequiredOptional] = kMotionGraph;
    features.counts[Entity::SpecDefFeatures::RequiredOptional] = 1;
    ApplySpecFeatures(features);
    m_motionGraphFeature = registries->features.FindOrRegister(fStringA(kMotionGraph[0]));
}

void RideEINComponentManager::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    // Links set earlier through SetLinks are kept, and only missing ones are looked up.
    if (!m_messaging)
        m_messaging = GetMessagingManager();
    if (set && !m_destinations)
        m_destinations =
            dynamic_cast<Game::Guests::GuestDestinationComponentManager*>(set->FindManager(fStringA("GuestDestination")));
    ConnectHandlers();
}

void RideEINComponentManager::SetLinks(Messaging::Manager* messaging,
                                       Game::Guests::GuestDestinationComponentManager* destinations,
                                       Game::Guests::MotionGraphInstanceSource* motionGraphs)
{
    m_messaging = messaging;
    m_destinations = destinations;
    m_motionGraphs = motionGraphs;
    ConnectHandlers();
}

void RideEINComponentManager::ConnectHandlers()
{
    // Init and SetLinks both come through here, and the flag keeps the handler from being
    // registered twice. It is set only once the message type is found, so an early call without
    // messaging or the type leaves the way open for a later one.
    if (m_connected || !m_messaging)
        return;
    const MessageTypeInfo* type = m_messaging->FindType(TrainInStationMessage::kCode);
    if (!type)
        return;
    m_connected = true;
    RegisterMessageHandler(type->typeIndex,
                           Messaging::MakeReceiver([this](const Messaging::MessageBatch& b) { OnTrainInStation(b); }),
                           Messaging::ReceiverKind::Any);
}

void RideEINComponentManager::DropDriver(Row& row)
{
    if (!row.driver)
        return;
    // The driver leaves its instance before it is deleted, so the provider entry is withdrawn
    // while the object still exists.
    row.driver->Detach();
    delete row.driver;
    row.driver = nullptr;
}

void RideEINComponentManager::Shutdown()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Only the drivers go. The rows stay, and their ratings can still be read.
    m_table.ForEachActive([this](Row& row) { DropDriver(row); });
}

bool RideEINComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    for (const auto& row : batch)
        if (!AddComponent(row.entity, error))
            return false;
    return true;
}

// Must follow each change to base or factors, because effective is stored and not worked out on
// reading. A base of 6 with a factor of 0.5 gives 3.
void RideEINComponentManager::Recompute(RideRatingRow& r)
{
    for (int i = 0; i < 3; ++i)
        r.effective[i] = r.base[i] * r.factors[i];
}

bool RideEINComponentManager::AddComponent(EntityID entity, fStringA* error)
{
    // The world's motion graphs answer whether the ride has one; without them, its components do
    // (asked before the rows' lock: the entity manager's lock comes first).
    bool hasGraph = m_motionGraphs && m_motionGraphs->HasMotionGraph(entity);
    if (!m_motionGraphs && GetEntityManager())
    {
        GetEntityManager()->Lock();
        hasGraph = GetEntityManager()->ComponentFeatures(entity).Test(m_motionGraphFeature);
        GetEntityManager()->Unlock();
    }
    std::lock_guard<std::mutex> hold(m_lock);
    Row& row = m_table.Take(entity);
    // The row may be one the entity already had. Its driver has to go before the reset below
    // overwrites the only pointer to it.
    DropDriver(row);
    row = Row();
    row.entity = entity;
    // The base ratings are copied once, at the addition. Later steps work from this copy and do
    // not ask the destination again.
    if (const Game::Guests::GuestDestinationRecord* d = m_destinations ? m_destinations->FindDestination(entity) : nullptr)
    {
        row.rating.base[0] = d->excitement;
        row.rating.base[1] = d->intensity;
        row.rating.base[2] = d->nausea;
    }
    Recompute(row.rating);
    if (hasGraph)
    {
        Game::Guests::MotionGraphInstance* instance = m_motionGraphs ? m_motionGraphs->GetInstance(entity) : nullptr;
        // A ride that has a graph but no instance fails, and the batch stops there.
        if (!instance)
        {
            if (error)
                *error = fStringA("Motion Graph Datastream Provider Not Found");
            return false;
        }
        // If the allocation fails the ride is still accepted, and its factors then follow the
        // plain ramp in Advance.
        row.driver = new (std::nothrow) GuestDriver(entity, instance);
        if (row.driver)
            instance->AddProvider(row.driver);
    }
    return true;
}

void RideEINComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (EntityID entity : entities)
        m_table.Remove(entity, [this](Row& row) { DropDriver(row); });
}

void RideEINComponentManager::Advance(float dt)
{
    // With no time passed, the streams are not read either, and the ratings keep their last
    // values.
    if (dt == 0.0f)
        return;
    std::lock_guard<std::mutex> hold(m_lock);
    m_table.ForEachActive([dt](Row& row) {
        // Each factor climbs at its own rate and stops at 1. At a rate of 0.2 and a step of 0.5 s,
        // 0.95 would reach 1.05 and is held at 1.
        for (int i = 0; i < 3; ++i)
            row.rating.factors[i] = std::min(row.rating.factors[i] + dt * kRampRates[i], 1.0f);
        // The driver reads after the ramp so that its streams win over it. These values do not
        // pass through the limit of 1 above.
        if (row.driver)
            row.driver->ReadValues(row.rating.factors);
        Recompute(row.rating);
    });
}

void RideEINComponentManager::OnTrainInStation(const Messaging::MessageBatch& batch)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (uint64_t k = 0; k < batch.Count(); ++k)
    {
        // The code is checked before the cast, which is valid for this message type alone.
        if (batch[k]->code != TrainInStationMessage::kCode)
            continue;
        const auto* msg = static_cast<const TrainInStationMessage*>(batch[k]);
        Row* row = m_table.Find(msg->ride);
        if (!row)
            continue;
        RideRatingRow& r = row->rating;
        // Arrivals and departures both put the factors back to their starting values, from which
        // Advance raises them again. The effective ratings are refreshed at once, so a reader need
        // not wait for the next step.
        std::copy(kResetFactors, kResetFactors + 3, r.factors);
        Recompute(r);
        // Any event other than leaving clears the mark.
        r.leaving = msg->event == TrainInStationMessage::kLeaving ? 1 : 0;
        ++r.resets;
    }
}

// Copies the rating out under the lock, so the caller's values stay consistent while the rows move
// on. Without a row, out is left untouched.
bool RideEINComponentManager::GetRow(EntityID entity, RideRatingRow& out) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    const Row* row = m_table.Find(entity);
    if (!row)
        return false;
    out = row->rating;
    return true;
}

bool RideEINComponentManager::HasDriver(EntityID entity) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    const Row* row = m_table.Find(entity);
    return row && row->driver != nullptr;
}

uint64_t RideEINComponentManager::RowCount() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_table.Count();
}
} // namespace Game::Rides
