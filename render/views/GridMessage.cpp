// The grid message's registered size, its line vector references and the scene graph channel.
#include "render/views/GridMessage.h"

#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/world/MessagingManager.h"

namespace
{
// The size is taken with sizeof, so it follows the class when fields are added.
const Messaging::MessageSizeDeclaration g_gridMessageSize(kMsg_GridMessage, sizeof(GridMessage));
}

const float kLineIdentityRotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};

SharedLineVector* SharedLineVector::Create() { return new SharedLineVector(); }

void SharedLineVector::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last holder. With
    // a drawer and one message the count goes 2, 1, 0, and whichever releases second deletes. The
    // acquire-release order makes the other holder's earlier writes visible before the delete.
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

GridMessage::~GridMessage()
{
    if (m_keptLineVector)
        m_keptLineVector->Release();
    if (m_keptBlock)
        m_keptBlock->Release();
}

void GridMessage::KeepBlock(const fRefCounted* block)
{
    // The new reference is taken before the old one is dropped. If the same block is kept again
    // and this message is its last holder, the reverse order would free it in between.
    if (block)
        block->AddRef();
    if (m_keptBlock)
        m_keptBlock->Release();
    m_keptBlock = block;
}

void GridMessage::PointAtLineVector(SharedLineVector* vector)
{
    // The order matters here for the same reason as in KeepBlock.
    if (vector)
        vector->AddRef();
    if (m_keptLineVector)
        m_keptLineVector->Release();
    m_keptLineVector = vector;
    // The raw pointer is valid only while the reference above is held, so the two change together;
    // a null vector clears both.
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

namespace
{
GridMessage* FillGridMessage(GridMessage* m, uint32_t command, int32_t id, const fTransformQ& t, float size)
{
    // Accepts the null that Create may return and passes it on, so callers can nest the two calls
    // and test once.
    if (!m)
        return nullptr;
    m->command = command;
    m->drawingID = id;
    for (int i = 0; i < 4; ++i)
        m->rotation[i] = t.orientation.f[i];
    for (int i = 0; i < 3; ++i)
        m->position[i] = t.position.f[i];
    m->lineThickness = size;
    return m;
}
} // namespace

int32_t GridMessageChannel::AddGrid(const fTransformQ& transform, float size, const float* p1, const float* p2, uint64_t p3)
{
    return AddGrid(transform, size, p1, p2, p3, nullptr);
}

int32_t GridMessageChannel::AddGrid(const fTransformQ& transform, float size, const float* p1, const float* p2, uint64_t p3,
                                    const fRefCounted* keep)
{
    const int32_t id = TakeDrawingID();
    if (GridMessage* m = FillGridMessage(Create(), kGridCommand_StartLine, id, transform, size))
    {
        m->lineRotation = p1;
        m->lineVectors = p2;
        m->lineCount = p3;
        // The reference must be taken before Post: once posted, the message may be read and
        // released by the receiving side, so nothing here touches it afterwards.
        m->KeepBlock(keep);
        Post(m);
    }
    return id;
}

void GridMessageChannel::UpdateGrid(int32_t id, const fTransformQ& transform, float size, const float* value)
{
    if (GridMessage* m = FillGridMessage(Create(), kGridCommand_UpdateLine, id, transform, size))
    {
        // This array has static storage, so the message needs no reference to it.
        m->lineRotation = kLineIdentityRotation;
        m->lineVectors = value;
        m->lineCount = 1;
        Post(m);
    }
}
