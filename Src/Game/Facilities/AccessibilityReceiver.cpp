// Connecting the facilities' 'gdba' receiver.
#include "Src/Game/Facilities/AccessibilityReceiver.h"

#include "Src/Game/Guests/GuestMessages.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"

namespace Game::Attractions
{
AccessibilityReceiver::AccessibilityReceiver(std::function<void(const Messaging::MessageBatch&)> handler)
    : m_receiver(Messaging::MakeReceiver(std::move(handler)))
{
}

AccessibilityReceiver::~AccessibilityReceiver()
{
    // The queue must let go of the receiver before the reference is released.
    Disconnect();
    m_receiver->Release();
}

void AccessibilityReceiver::Connect(Messaging::Manager* messaging)
{
    if (m_messaging || !messaging)
        return;
    m_messaging = messaging;
    // The queue is given the address of the member, so this object has to stay in place while
    // connected, and Disconnect must pass the same address. An unknown message type leaves it
    // marked connected with nothing subscribed.
    if (const MessageTypeInfo* type = m_messaging->FindType(Guests::GuestDestinationBecameAccessibleMessage::kCode))
        m_messaging->GetQueue(type->typeIndex).AddReceiver(&m_receiver, Messaging::ReceiverKind::Any);
}

void AccessibilityReceiver::Disconnect()
{
    if (!m_messaging)
        return;
    if (const MessageTypeInfo* type = m_messaging->FindType(Guests::GuestDestinationBecameAccessibleMessage::kCode))
        m_messaging->GetQueue(type->typeIndex).RemoveReceiver(&m_receiver);
    // Clearing the pointer makes a second Disconnect harmless and lets Connect run again.
    m_messaging = nullptr;
}
} // namespace Game::Attractions
