// The grid message's registered size, its line vector references and the scene graph channel.
#include "Src/Game/Placement/GridMessage.h"

#include "kestro/src/core/world/MessagingManager.h"

namespace Game::PlacementLib
{
namespace
{
// Keeps the shared line vector alive for as long as a message points at it, and fills and posts
// grid messages, quietly sending nothing when there is no messaging manager or no message.
const Messaging::MessageSizeDeclaration g_gridMessageSize(kMsg_GridMessage, sizeof(GridMessage));
}

const float kLineIdentityRotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};

SharedLineVector* SharedLineVector::Create() { return new SharedLineVector(); }

void SharedLineVector::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means the last reference has just
    // gone.
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

GridMessage::~GridMessage()
{
    if (m_keptLineVector)
        m_keptLineVector->Release();
}

void GridMessage::PointAtLineVector(SharedLineVector* vector)
{
    // The new reference is taken before the old one is released, so passing the vector already
    // kept cannot bring its count to zero in between.
    if (vector)
        vector->AddRef();
    if (m_keptLineVector)
        m_keptLineVector->Release();
    m_keptLineVector = vector;
    lineVectors = vector ? vector->values : nullptr;
}

GridMessage* GridMessageChannel::Create() { return m_messaging ? m_messaging->Create<GridMessage>() : nullptr; }

void GridMessageChannel::Post(GridMessage* message)
{
    if (m_messaging && message)
        m_messaging->Post(message);
}

void GridMessageChannel::SendStop(int32_t drawingID)
{
    GridMessage* m = Create();
    if (!m)
        return;
    m->command = kGridCommand_Stop;
    m->drawingID = drawingID;
    Post(m);
}
} // namespace Game::PlacementLib
