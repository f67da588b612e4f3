// The base of every message, the batch that receivers get, and the receivers themselves. A message
// is built in place in a block of its type's pool and gives the block back after delivery; its
// header {operations; code; type index; name} is filled from the type's registry record.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/startup/MessageTypeRegistry.h"
#include "kestro/src/core/startup/MessageTypeTable.h"

#include <atomic>
#include <cstdint>
#include <utility>

namespace Messaging
{
class Message
{
public:
    explicit Message(const MessageTypeInfo& type) : code(type.code), typeIndex(type.typeIndex), name(type.name) {}
    Message(const Message&) = default;
    Message& operator=(const Message&) = default;
    // Never frees: message memory belongs to the pools.
    virtual ~Message() = default;
    // True asks the manager to keep the message for reuse instead of returning its block.
    virtual bool KeepForReuse() const { return false; }
    virtual void OnKept() {}
    // Refills a kept message from another message of the same type; answers like KeepForReuse.
    virtual bool Reinitialise(const Message& from) { return KeepForReuse(); }

    uint32_t code;
    uint32_t typeIndex;
    const char* name;
};

static_assert(sizeof(Message) == kMessageHeaderSize, "the message header is {operations; code; index; name}");

// A delivered batch: the queue's read buffer, messages in post order.
using MessageBatch = fLiteArray<Message*>;

enum class ReceiverKind : uint32_t
{
    Main = 0,
    Render = 1,
    Any = 2,
};
constexpr uint32_t kReceiverKindCount = 3;

// A callable receiver of batches. Counted (atomic) so that handler maps can own theirs.
class MessageReceiver
{
public:
    virtual ~MessageReceiver() = default;
    virtual void Invoke(const MessageBatch& batch) = 0;

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

private:
    std::atomic<int32_t> m_refCount{1};
};

// Queues keep the address of a variable that holds the receiver; the variable must stay in place
// while it is registered.
using ReceiverRef = MessageReceiver* const*;

template <typename F>
class MessageReceiverFn final : public MessageReceiver
{
public:
    explicit MessageReceiverFn(F f) : m_f(std::move(f)) {}
    void Invoke(const MessageBatch& batch) override { m_f(batch); }

private:
    F m_f;
};

// A new receiver over a callable, holding one reference for the caller.
template <typename F>
MessageReceiver* MakeReceiver(F f)
{
    return new MessageReceiverFn<F>(std::move(f));
}

// Raises a type's registered byte size to its class size: the table registers header-only
// sizes, and a class with a payload declares its own size with one static of this kind.
struct MessageSizeDeclaration
{
    MessageSizeDeclaration(EngineMessageType type, uint64_t size)
    {
        MessageTypeInfo* record = fMessageTypeRecord(type);
        if (record && record->byteSize < size)
            record->byteSize = size;
    }
};
} // namespace Messaging
