// The visuals entity lookup: the 'regv'/'urgv' cache over a search by name.
#include "Src/Game/Guests/GuestLogicalComponentManager.h"

#include "Src/Game/Guests/GuestVisualMessages.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "kestro/src/core/worlds/World.h"

#include <mutex>

namespace Game::Guests
{
namespace
{
// Answers which entity shows a guest, from a cache filled by register messages and emptied by
// unregister messages, with a search by name behind it. The constructor builds the two receivers,
// Start connects them once messaging is set, and Stop or the destructor disconnects them. Codes
// and m_receivers pair up by index, 0 registering and 1 unregistering, so both must keep the same
// order.
const uint32_t g_guestLogicalCodes[2] = {VisualEntityMessage::kRegisterCode, VisualEntityMessage::kUnregisterCode};
} // namespace

GuestLogicalComponentManager::GuestLogicalComponentManager() : ComponentManagerBase(fStringA("GuestLogical"))
{
    // The receivers capture this, so they must be off the queues before the manager dies.
    m_receivers[0] = Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) {
        for (Messaging::Message* m : batch)
        {
            const auto* v = static_cast<const VisualEntityMessage*>(m);
            Register(v->guest, v->visuals);
        }
    });
    m_receivers[1] = Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) {
        for (Messaging::Message* m : batch)
            Unregister(static_cast<const VisualEntityMessage*>(m)->guest);
    });
}

GuestLogicalComponentManager::~GuestLogicalComponentManager()
{
    // Disconnects first, so that no queue still holds a receiver when it is released.
    GuestLogicalComponentManager::Stop();
    for (Messaging::MessageReceiver* r : m_receivers)
        r->Release();
}

void GuestLogicalComponentManager::Init(ComponentManagerSet*, World* world, ScriptContextProvider*)
{
    m_messaging = GetMessagingManager();
    if (world)
        m_findByPath = [world](EntityID from, const char* path) { return world->FindEntityByPath(from, path); };
}

void GuestLogicalComponentManager::Start()
{
    // A second Start would add the receivers twice. A call made before messaging is set does
    // nothing and can be repeated later.
    if (m_connected || !m_messaging)
        return;
    for (int i = 0; i < 2; ++i)
        if (const MessageTypeInfo* type = m_messaging->FindType(g_guestLogicalCodes[i]))
            m_messaging->GetQueue(type->typeIndex).AddReceiver(&m_receivers[i], Messaging::ReceiverKind::Any);
    m_connected = true;
}

void GuestLogicalComponentManager::Stop()
{
    if (!m_connected || !m_messaging)
        return;
    for (int i = 0; i < 2; ++i)
        if (const MessageTypeInfo* type = m_messaging->FindType(g_guestLogicalCodes[i]))
            m_messaging->GetQueue(type->typeIndex).RemoveReceiver(&m_receivers[i]);
    m_connected = false;
}

void GuestLogicalComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    for (EntityID e : entities)
        m_visuals.erase(e);
}

EntityID GuestLogicalComponentManager::GetVisualsEntityID(EntityID guest) const
{
    {
        // The shared lock ends with this block, so the slower search below runs without holding up
        // Register and Unregister.
        std::shared_lock<std::shared_mutex> lock(m_lock);
        auto it = m_visuals.find(guest);
        if (it != m_visuals.end())
            return it->second;
    }
    return m_findByPath && guest ? m_findByPath(guest, "Visuals") : kNoEntity;
}

void GuestLogicalComponentManager::Register(EntityID guest, EntityID visuals)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    // A repeated registration replaces the earlier visuals entity.
    m_visuals[guest] = visuals;
}

void GuestLogicalComponentManager::Unregister(EntityID guest)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_visuals.erase(guest);
}

uint64_t GuestLogicalComponentManager::CachedCount() const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_visuals.size();
}
} // namespace Game::Guests
