// A world's messaging: one queue per registered message type (indexed by type index) and the
// pools that hold every message. Created with the world; Init runs during world set-up, before
// any message is posted.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/world/Message.h"
#include "kestro/src/core/world/MessagePoolSet.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/WorldService.h"

#include <cstdint>
#include <new>
#include <utility>

namespace Kestro::Shell
{
struct ShellServices;
}

namespace Messaging
{
class LoggingCommands;

class Manager;

// Told, on the thread that destroys a manager, before its queues go: owners of receivers that live
// outside the world (the scripting interface's) let go of them there.
class ManagerObserver
{
public:
    virtual void OnManagerDestroyed(Manager* manager) = 0;

protected:
    ~ManagerObserver() = default;
};

class Manager : public WorldService
{
public:
    static const uint32_t kServiceTypeId;

    // Reads the registry's type count; the registry must already be numbered. The debug
    // console's services (the game's) take the logging commands; null where there is no console.
    explicit Manager(const Kestro::Shell::ShellServices* console,
                     const MessageTypeRegistry& registry = MessageTypeRegistry::Global());
    ~Manager() override;

    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }
    virtual Manager* GetObject() { return this; }

    void Init();

    uint32_t QueueCount() const { return m_queueCount; }
    Queue& GetQueue(uint32_t typeIndex) { return m_queues[typeIndex]; }
    // The queue of the message's type.
    void Post(Message* message) { m_queues[message->typeIndex].Post(message); }

    void* AllocateMessage(uint32_t typeIndex) { return m_pools ? m_pools->Allocate(typeIndex) : nullptr; }
    Message* TakeKeptMessage(uint32_t typeIndex) { return m_pools ? m_pools->TakeKept(typeIndex) : nullptr; }
    void ReleaseMessage(Message* message) { m_pools->Release(message); }
    MessagePoolSet* Pools() const { return m_pools; }

    // The record of the type with this four-character code in this manager's registry, or null.
    const MessageTypeInfo* FindType(uint32_t code) const
    {
        const MessageTypeInfo* const* t = m_typesByCode.Find(code);
        return t ? *t : nullptr;
    }

    // Builds a message of class T (which names its type with T::kCode) in a block of its pool.
    // Null when the type is not registered, the class does not fit the type's block, or the pool
    // cannot grow.
    template <typename T, typename... Args>
    T* Create(Args&&... args)
    {
        const MessageTypeInfo* type = FindType(T::kCode);
        if (!type || !FitsBlock(*type, sizeof(T)))
            return nullptr;
        void* block = AllocateMessage(type->typeIndex);
        return block ? ::new (block) T(*type, std::forward<Args>(args)...) : nullptr;
    }

    // The thread that creates and destroys the manager; an observer is told once.
    void AddObserver(ManagerObserver* observer) { m_observers.PushBack(observer); }
    void RemoveObserver(ManagerObserver* observer);

    // Delivers every queue that was not delivered during the frame, in type-index order, and
    // clears every queue's delivered flag. The world runs it once per frame on the main queue.
    void DeliverRemainingMessages();

private:
    bool FitsBlock(const MessageTypeInfo& type, uint64_t size) const;

    Queue* m_queues = nullptr;
    uint32_t m_queueCount = 0;
    const Kestro::Shell::ShellServices* m_console;
    LoggingCommands* m_loggingCommands = nullptr;
    MessagePoolSet* m_pools = nullptr;
    const MessageTypeRegistry& m_registry;
    fHashMap<uint32_t, const MessageTypeInfo*> m_typesByCode;
    fArray<ManagerObserver*> m_observers;
};
} // namespace Messaging
