// The path render component's receiver.
#include "Src/Game/Paths/PathRenderComponent.h"

#include "Src/Game/Paths/PathGeometryUpdateMessage.h"
#include "kestro/src/core/world/MessagingManager.h"

namespace Game::PathsLib
{
// Geometry messages arrive in batches at one receiver, which applies their payloads to the render
// side and then publishes the new counts through atomics for other threads. The receiver is made
// on first registration and kept across later ones, and it is released only on destruction. It has
// to leave the queue before that, because the queue was given the address of the member that holds
// it.
PathRenderComponent::~PathRenderComponent()
{
    UnregisterReceiver();
    if (m_receiver)
        m_receiver->Release();
}

bool PathRenderComponent::RegisterReceiver(Messaging::Manager* messaging)
{
    // A repeated call keeps the first manager and reports true; a null manager with nothing
    // registered gives false.
    if (m_messaging || !messaging)
        return m_messaging != nullptr;
    const MessageTypeInfo* type = messaging->FindType(PathGeometryUpdateMessage::kCode);
    if (!type)
        return false;
    if (!m_receiver)
        m_receiver = Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) {
            for (Messaging::Message* m : batch)
            {
                if (!m || m->code != PathGeometryUpdateMessage::kCode)
                    continue;
                const auto& update = *static_cast<const PathGeometryUpdateMessage*>(m);
                if (update.payload)
                    m_side.Apply(update.renderHandle, *update.payload);
                // A message without a payload is counted too.
                m_applied.fetch_add(1, std::memory_order_relaxed);
            }
            // Stored once the whole batch is applied, so readers do not see counts from the middle
            // of one.
            m_surfaces.store(m_side.SurfaceObjectCount(), std::memory_order_release);
            m_surfaceMeshes.store(m_side.SurfaceMeshCount(), std::memory_order_release);
            m_surfaceBatches.store(m_side.SurfaceBatchCount(), std::memory_order_release);
        });
    messaging->GetQueue(type->typeIndex).AddReceiver(&m_receiver, Messaging::ReceiverKind::Render);
    m_messaging = messaging;
    return true;
}

void PathRenderComponent::UnregisterReceiver()
{
    if (!m_messaging)
        return;
    // Must pass the same address that was registered.
    if (const MessageTypeInfo* type = m_messaging->FindType(PathGeometryUpdateMessage::kCode))
        m_messaging->GetQueue(type->typeIndex).RemoveReceiver(&m_receiver);
    m_messaging = nullptr;
}
} // namespace Game::PathsLib
