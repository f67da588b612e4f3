// Transform change buffers and their messages.
#include "kestro/src/core/entity/TransformMessages.h"

#include "kestro/src/core/world/MessagingManager.h"

#include <new>

namespace
{
const Messaging::MessageSizeDeclaration g_broadphaseSize(kMsg_TransformBroadphaseMessage,
                                                         sizeof(TransformBroadphaseMessage));
const Messaging::MessageSizeDeclaration g_subsetSize(kMsg_TransformSubsetMessage, sizeof(TransformSubsetMessage));
} // namespace

TransformBroadphaseData* TransformBroadphaseData::Create()
{
    TransformBroadphaseData* d = new (std::nothrow) TransformBroadphaseData();
    if (!d)
        return nullptr;
    d->entities.Reserve(kReserved);
    d->transforms.Reserve(kReserved);
    d->values.Reserve(kReserved);
    return d;
}

void TransformBroadphaseData::Release(TransformBroadphaseData* data)
{
    if (data && data->m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete data;
}

TransformBroadphaseMessage::~TransformBroadphaseMessage()
{
    TransformBroadphaseData::Release(data);
    TransformBroadphaseData::Release(pending);
}

void TransformBroadphaseMessage::CommitPending()
{
    TransformBroadphaseData::Release(data);
    data = pending;
    pending = nullptr;
}

TransformBroadphaseMessage* TransformBroadphaseMessage::Create(Messaging::Manager* manager)
{
    return manager ? manager->Create<TransformBroadphaseMessage>() : nullptr;
}

TransformSubsetMessage* TransformSubsetMessage::Create(Messaging::Manager* manager, uint32_t subset)
{
    return manager ? manager->Create<TransformSubsetMessage>(uint8_t(subset)) : nullptr;
}
