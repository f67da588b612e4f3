// The two messages a path commit sends: 'pjcc' for every join part a commit adds or removes (the
// join part registry keeps its groups from it) and 'pclc' with the centres of the parts a list
// committed. Both are built in place in their type's pool blocks, with the type record of the
// manager that posts them: its registry numbers the queues, not the process-wide table.
#pragma once

#include "Src/Game/Paths/PathChangeList.h"
#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/world/Message.h"

namespace Messaging
{
class Manager;
}

namespace Game::PathsLib
{
class PathJoinPartChangeCommitedMessage final : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("pjcc");

    // Takes its own reference to the part; the caller's reference is released with its handle.
    static PathJoinPartChangeCommitedMessage* Create(void* memory, const MessageTypeInfo& type, EntityID owner,
                                                     PathPartRef joinPart, bool added, bool immediate);
    // Releases the part: a message holding the last reference destroys it.
    ~PathJoinPartChangeCommitedMessage() override = default;
    bool KeepForReuse() const override { return false; }

    EntityID ownerEntity = 0;
    PathPartRef joinPart;
    uint8_t immediate = 0;  // set only for a part added by an immediate apply (loading)
    uint8_t added = 0;

private:
    explicit PathJoinPartChangeCommitedMessage(const MessageTypeInfo& type) : Message(type) {}
};

class PathChangeListCommitedMessage final : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("pclc");

    // The centres of the list's removed parts when `removed` (a delete operation's list), else of
    // its added parts, in set order. The list reference is released.
    static PathChangeListCommitedMessage* Create(void* memory, const MessageTypeInfo& type, PathChangeListRef list,
                                                 bool removed);
    // The same from the manager: the oldest kept message of the type refilled, else a new block
    // of its pool; null when the type is not registered or the pool cannot grow.
    static PathChangeListCommitedMessage* Create(Messaging::Manager& m, PathChangeListRef list, bool removed);
    static void Copy(PathChangeListCommitedMessage& target, const PathChangeListCommitedMessage& source);
    ~PathChangeListCommitedMessage() override = default;
    // Delivered messages are kept for reuse and refilled by Copy.
    bool KeepForReuse() const override { return true; }
    bool Reinitialise(const Message& from) override;

    fArray<fVector3> centres;
    uint8_t removed = 0;

private:
    explicit PathChangeListCommitedMessage(const MessageTypeInfo& type) : Message(type) {}
};
} // namespace Game::PathsLib
