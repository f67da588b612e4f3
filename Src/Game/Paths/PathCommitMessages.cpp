// Creation, copy and registered sizes of the path commit messages.
#include "Src/Game/Paths/PathCommitMessages.h"

#include "kestro/src/core/world/MessagingManager.h"

#include <new>

namespace Game::PathsLib
{
namespace
{
// Builds the messages that report a path commit, placing each in memory the caller or the
// messaging manager supplies. The part centres are copied out of the change list while its lock is
// held, so a receiver reads positions without touching the list. The manager overload first
// refills a kept message through Reinitialise and Copy, and takes a pool block only when none is
// waiting. The two size declarations register how many bytes each type needs.
const Messaging::MessageSizeDeclaration g_pjccSize(kMsg_PathJoinPartChangeCommitedMessage,
                                                   sizeof(PathJoinPartChangeCommitedMessage));
const Messaging::MessageSizeDeclaration g_pclcSize(kMsg_PathChangeListCommitedMessage,
                                                   sizeof(PathChangeListCommitedMessage));
} // namespace

PathJoinPartChangeCommitedMessage* PathJoinPartChangeCommitedMessage::Create(void* memory, const MessageTypeInfo& type,
                                                                             EntityID owner, PathPartRef joinPart,
                                                                             bool added, bool immediate)
{
    auto* m = ::new (memory) PathJoinPartChangeCommitedMessage(type);
    m->ownerEntity = owner;
    m->joinPart = std::move(joinPart);
    m->added = added ? 1 : 0;
    // A removal never carries the flag: added false with immediate true stores 0.
    m->immediate = added && immediate ? 1 : 0;
    return m;
}

PathChangeListCommitedMessage* PathChangeListCommitedMessage::Create(void* memory, const MessageTypeInfo& type,
                                                                     PathChangeListRef list, bool removed)
{
    auto* m = ::new (memory) PathChangeListCommitedMessage(type);
    m->removed = removed ? 1 : 0;
    // A null list still gives a valid message, with no centres.
    if (list)
    {
        // Shared is enough for reading, and keeps edits, which take the lock exclusively, from
        // changing the set during the loop.
        list->Lock().AcquireShared();
        const PathPartSet& parts = removed ? list->RemovedParts() : list->AddedParts();
        m->centres.Reserve(parts.Count());
        for (const PathPartRef& p : parts.Parts())
            m->centres.PushBack(*p->Centre());
        list->Lock().ReleaseShared();
    }
    return m;
}

PathChangeListCommitedMessage* PathChangeListCommitedMessage::Create(Messaging::Manager& m, PathChangeListRef list,
                                                                     bool removed)
{
    const MessageTypeInfo* type = m.FindType(kCode);
    // A block smaller than the class would be overrun by the placement new.
    if (!type || type->byteSize < sizeof(PathChangeListCommitedMessage))
        return nullptr;
    // Delivered messages of this type wait on the kept list (taken under its lock) instead of
    // going back to the pool; the oldest is refilled from a temporary.
    if (Messaging::Message* kept = m.TakeKeptMessage(type->typeIndex))
    {
        alignas(PathChangeListCommitedMessage) unsigned char storage[sizeof(PathChangeListCommitedMessage)];
        PathChangeListCommitedMessage* scratch = Create(storage, *type, std::move(list), removed);
        kept->Reinitialise(*scratch);
        // Placement new into a local buffer gets no automatic destruction, so the centres array
        // would leak without this call.
        scratch->~PathChangeListCommitedMessage();
        return static_cast<PathChangeListCommitedMessage*>(kept);
    }
    void* block = m.AllocateMessage(type->typeIndex);
    return block ? Create(block, *type, std::move(list), removed) : nullptr;
}

void PathChangeListCommitedMessage::Copy(PathChangeListCommitedMessage& target,
                                         const PathChangeListCommitedMessage& source)
{
    target.code = source.code;
    target.typeIndex = source.typeIndex;
    target.name = source.name;
    target.centres = source.centres;
    target.removed = source.removed;
}

bool PathChangeListCommitedMessage::Reinitialise(const Message& from)
{
    // The type index is what makes the downcast valid; on a mismatch the old contents stay, yet
    // the result is still true.
    if (from.typeIndex == typeIndex)
        Copy(*this, static_cast<const PathChangeListCommitedMessage&>(from));
    return KeepForReuse();
}
} // namespace Game::PathsLib
