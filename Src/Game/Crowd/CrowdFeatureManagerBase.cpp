// The feature managers' shared links and receivers.
#include "Src/Game/Crowd/CrowdFeatureManagerBase.h"

#include "Src/Game/Crowd/CrowdSimulation.h"
#include "Src/Game/Crowd/Messages/CrowdMessages.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "kestro/src/core/worlds/World.h"

namespace Game::Crowd
{
namespace
{
// Entry i belongs to m_receivers[i]. Start and Stop both walk this table, so each receiver leaves
// the queue it joined.
const uint32_t g_crowdFeatureCodes[3] = {CrowdFeatureMessage::kRemovedCode, CrowdFeatureMessage::kMovedCode,
                                         CrowdFeatureMessage::kAddedCode};
} // namespace

CrowdFeatureManagerBase::CrowdFeatureManagerBase(const char* name) : ComponentManagerBase(fStringA(name))
{
    // Each receiver captures `this` and calls the virtual handler, so one override gets all three
    // message types and must tell them apart by code.
    for (auto& r : m_receivers)
        r = Messaging::MakeReceiver([this](const Messaging::MessageBatch& b) { OnFeatureMessages(b); });
}

CrowdFeatureManagerBase::~CrowdFeatureManagerBase()
{
    // Disconnects before the receivers are released, so no queue still holds one of them. The call
    // is qualified because derived overrides are no longer reachable in this destructor.
    CrowdFeatureManagerBase::Stop();
    for (auto& r : m_receivers)
        r->Release();
}

void CrowdFeatureManagerBase::Init(ComponentManagerSet* set, World* world, ScriptContextProvider*)
{
    m_messaging = GetMessagingManager();
    // A null set or world leaves the link it would have filled as it was.
    if (set)
        m_transforms = static_cast<TransformManager*>(FindComponentManagerByName(*set, "Transform"));
    if (world)
        m_crowd = world->GetServiceTable().Find<CrowdSimulation>();
}

void CrowdFeatureManagerBase::SetServices(Messaging::Manager* messaging, TransformManager* transforms,
                                          CrowdSimulation* crowd)
{
    // Replaces all three links, nulls included. Call it while disconnected, since Stop looks for
    // the queues through m_messaging.
    m_messaging = messaging;
    m_transforms = transforms;
    m_crowd = crowd;
}

void CrowdFeatureManagerBase::Start()
{
    // A repeated start adds no second receiver; without messaging the manager stays disconnected
    // and a later Start can still connect it.
    if (m_connected || !m_messaging)
        return;
    for (int i = 0; i < 3; ++i)
        if (const MessageTypeInfo* type = m_messaging->FindType(g_crowdFeatureCodes[i]))
            m_messaging->GetQueue(type->typeIndex).AddReceiver(&m_receivers[i], Messaging::ReceiverKind::Any);
    // Set even if a type was not registered and its receiver was skipped; that one is tried again
    // only after a Stop and a new Start.
    m_connected = true;
}

void CrowdFeatureManagerBase::Stop()
{
    if (!m_connected)
        return;
    for (int i = 2; i >= 0; --i)
        if (const MessageTypeInfo* type = m_messaging->FindType(g_crowdFeatureCodes[i]))
            m_messaging->GetQueue(type->typeIndex).RemoveReceiver(&m_receivers[i]);
    m_connected = false;
}
} // namespace Game::Crowd
