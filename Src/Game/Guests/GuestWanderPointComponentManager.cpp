// Guest wander points.
#include "Src/Game/Guests/GuestWanderPointComponentManager.h"

#include "Src/Game/Crowd/CrowdSimulation.h"
#include "Src/Game/Crowd/Messages/CrowdMessages.h"
#include "kestro/src/core/time/fRandom.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "kestro/src/core/worlds/World.h"

#include <utility>

namespace Game::Guests
{
namespace
{
// Keeps the wander points with a usable flag each and picks a random one that a guest can reach.
// m_wanderPoints, m_usable and m_indexOfEntity share one dense index, and m_order holds a
// permutation of those indexes. Crowd messages received between Start and Stop switch the flags.
// ChooseRandomWanderPoint shuffles the order only as far as it needs to find an acceptable point.
const uint32_t g_wanderFeatureCodes[2] = {Crowd::CrowdFeatureMessage::kAddedCode,
                                          Crowd::CrowdFeatureMessage::kRemovedCode};
} // namespace

GuestWanderPointComponentManager::GuestWanderPointComponentManager()
    : ComponentManagerBase(fStringA("GuestWanderPoint"))
{
    // Receiver positions match g_wanderFeatureCodes: 0 hears the added code and writes 1, 1 hears
    // the removed code and writes 0.
    m_receivers[0] = Messaging::MakeReceiver([this](const Messaging::MessageBatch& b) { OnFeatureMessages(b, 1); });
    m_receivers[1] = Messaging::MakeReceiver([this](const Messaging::MessageBatch& b) { OnFeatureMessages(b, 0); });
}

GuestWanderPointComponentManager::~GuestWanderPointComponentManager()
{
    // Stop has to come before the releases, or the queues would keep pointers to released
    // receivers. The qualified name makes plain that no override is reached from a destructor.
    GuestWanderPointComponentManager::Stop();
    for (auto& r : m_receivers)
        r->Release();
}

void GuestWanderPointComponentManager::Init(ComponentManagerSet*, World* world, ScriptContextProvider*)
{
    m_messaging = GetMessagingManager();
    if (world)
        SetCrowd(world->GetServiceTable().Find<Crowd::CrowdSimulation>());
}

void GuestWanderPointComponentManager::SetServices(Messaging::Manager* messaging, RouteQuery route)
{
    m_messaging = messaging;
    m_route = std::move(route);
}

void GuestWanderPointComponentManager::SetCrowd(Crowd::CrowdSimulation* crowd)
{
    if (!crowd)
    {
        // With no route query, each usable point counts as reachable.
        m_route = nullptr;
        return;
    }
    m_route = [crowd](EntityID goal, const fVector3& from) { return crowd->FindRoute(goal, from, nullptr, nullptr); };
}

void GuestWanderPointComponentManager::Start()
{
    // A second Start adds no receiver twice. Without messaging m_connected stays false, so a later
    // Start can still connect.
    if (m_connected || !m_messaging)
        return;
    for (int i = 0; i < 2; ++i)
        if (const MessageTypeInfo* type = m_messaging->FindType(g_wanderFeatureCodes[i]))
            m_messaging->GetQueue(type->typeIndex).AddReceiver(&m_receivers[i], Messaging::ReceiverKind::Any);
    m_connected = true;
}

void GuestWanderPointComponentManager::Stop()
{
    if (!m_connected)
        return;
    for (int i = 1; i >= 0; --i)
        if (const MessageTypeInfo* type = m_messaging->FindType(g_wanderFeatureCodes[i]))
            m_messaging->GetQueue(type->typeIndex).RemoveReceiver(&m_receivers[i]);
    m_connected = false;
}

bool GuestWanderPointComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& row : batch)
    {
        if (m_indexOfEntity.Find(row.entity))
            continue;
        // Taken before the push, the old size is the position of the new point.
        const uint32_t index = uint32_t(m_wanderPoints.size());
        m_indexOfEntity[row.entity] = index;
        m_wanderPoints.push_back(row.entity);
        // The flags are atomics: the vector is rebuilt, not grown in place.
        std::vector<std::atomic<uint8_t>> usable(index + 1);
        for (uint32_t i = 0; i < index; ++i)
            usable[i].store(m_usable[i].load());
        // A new point is usable until a removed message says otherwise.
        usable[index].store(1);
        m_usable.swap(usable);
        m_order.push_back(index);
    }
    return true;
}

void GuestWanderPointComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    bool removed = false;
    for (EntityID e : entities)
    {
        const uint32_t* found = m_indexOfEntity.Find(e);
        if (!found)
            continue;
        const uint32_t i = *found;
        // The last point fills the hole: removing A from A, B, C puts C at 0 with its flag.
        // m_usable keeps its length during the loop, so further removals in the same batch still
        // index it correctly.
        const uint32_t last = uint32_t(m_wanderPoints.size() - 1);
        m_wanderPoints[i] = m_wanderPoints[last];
        m_usable[i].store(m_usable[last].load());
        m_wanderPoints.pop_back();
        // If the removed point was the last, position i no longer exists after the pop.
        if (i != last)
            m_indexOfEntity[m_wanderPoints[i]] = i;
        m_indexOfEntity.Erase(e);
        removed = true;
    }
    if (!removed)
        return;
    std::vector<std::atomic<uint8_t>> usable(m_wanderPoints.size());
    for (size_t i = 0; i < usable.size(); ++i)
        usable[i].store(m_usable[i].load());
    m_usable.swap(usable);
    m_order.resize(m_wanderPoints.size());
    // The order starts afresh because it may name lost positions: 2, 0, 1 would still hold a 2
    // when only two points remain.
    for (uint32_t i = 0; i < m_order.size(); ++i)
        m_order[i] = i;
}

void GuestWanderPointComponentManager::OnFeatureMessages(const Messaging::MessageBatch& batch, uint8_t usable)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        const auto* msg = static_cast<const Crowd::CrowdFeatureMessage*>(batch[i]);
        // Crowd features that are not wander points are passed over.
        if (const uint32_t* index = m_indexOfEntity.Find(msg->feature))
            m_usable[*index].store(usable, std::memory_order_relaxed);
    }
}

bool GuestWanderPointComponentManager::IsUsable(EntityID point) const
{
    const uint32_t* index = m_indexOfEntity.Find(point);
    return index && m_usable[*index].load(std::memory_order_relaxed) != 0;
}

bool GuestWanderPointComponentManager::IsWanderPointReachable(EntityID point, bool usable, const fVector3& from) const
{
    if (!usable)
        return false;
    return !m_route || m_route(point, from) != 1;
}

bool GuestWanderPointComponentManager::Acceptable(uint32_t index, const fVector3& from, EntityID current) const
{
    const EntityID point = m_wanderPoints[index];
    // The cheap tests come first: the current point and unusable points are rejected without a
    // route query.
    return point != current && IsWanderPointReachable(point, m_usable[index].load(std::memory_order_relaxed) != 0, from);
}

EntityID GuestWanderPointComponentManager::ChooseRandomWanderPoint(const fVector3& from, EntityID current,
                                                                   fRandomState* random)
{
    const uint32_t n = uint32_t(m_wanderPoints.size());
    uint32_t expected = 0;
    // Whoever changes the flag from 0 to 1 may shuffle m_order. A caller that finds it taken does
    // not wait but works on a list of its own. The acquire pairs with the release below, so the
    // next holder sees the finished swaps.
    const bool shared = m_orderBusy.compare_exchange_strong(expected, 1u, std::memory_order_acquire);
    std::vector<uint32_t> own;
    if (!shared)
    {
        own.resize(n);
        for (uint32_t i = 0; i < n; ++i)
            own[i] = i;
    }
    std::vector<uint32_t>& order = shared ? m_order : own;
    EntityID answer = 0;
    for (uint32_t i = 0; i < n && i < order.size(); ++i)
    {
        // Each step draws from the positions not tried yet, so no point is tested twice. With
        // three points, drawing 2 at i = 0 turns 0, 1, 2 into 2, 1, 0; if point 2 is rejected, the
        // next draw is between 1 and 0. On an empty list the loop body never runs, so n - 1 cannot
        // wrap.
        const uint32_t j = random ? fRandomRange(*random, i, n - 1) : fRandomRange(i, n - 1);
        std::swap(order[i], order[j]);
        if (Acceptable(order[i], from, current))
        {
            answer = m_wanderPoints[order[i]];
            break;
        }
    }
    // Swaps alone keep m_order a permutation, so it goes back without a reset. The answer is 0
    // when no point was acceptable.
    if (shared)
        m_orderBusy.store(0, std::memory_order_release);
    return answer;
}
} // namespace Game::Guests
