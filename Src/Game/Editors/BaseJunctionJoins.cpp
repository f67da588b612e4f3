// Junction join lists of props: the path network's, or their base without a join part manager.
#include "Src/Game/Editors/BaseJunctionJoins.h"

#include "Src/Game/Paths/PathChangeList.h"
#include "Src/Game/Paths/PathJoinPartComponentManager.h"
#include "Src/Game/Paths/PathJunctionJoinLists.h"
#include "Src/Game/Paths/PathSystemComponentManager.h"

namespace Game::Editors
{
// A given base is copied, so the caller's list is not the one returned. Without a base and without
// a path manager the handle is empty, which callers have to expect.
fRefHandle<PathsLib::PathChangeList> BaseJunctionJoins::BaseList(PathsLib::PathChangeList* base) const
{
    if (base)
        return base->CreateCopy(false);
    return m_paths ? m_paths->CreateChangeList(m_paths->GetPrimaryPathSystemEntityID()) : fRefHandle<PathsLib::PathChangeList>();
}

fRefHandle<PathsLib::PathChangeList> BaseJunctionJoins::CreateJunctionJoinChangeList(PathsLib::PathJoinPartSource* joinPart,
                                                                                      const fTransformQ& oldTransform,
                                                                                      const fTransformQ& newTransform,
                                                                                      PathsLib::PathChangeList* base)
{
    // A null join part takes the base list even when there is a manager.
    if (m_joinParts && joinPart)
        return PathsLib::CreateJunctionJoinChangeList(*m_joinParts, PathsLib::PathJoinPartSourceRef(joinPart), oldTransform,
                                                      newTransform, PathsLib::PathChangeListRef(base));
    return BaseList(base);
}

// A prop's join part key is the owner id its join parts are registered under.
fRefHandle<PathsLib::PathChangeList> BaseJunctionJoins::CreateRemoveJunctionJoinChangeList(uint64_t joinPartKey,
                                                                                            PathsLib::PathChangeList* base)
{
    if (m_joinParts)
        return PathsLib::CreateRemoveJunctionJoinChangeList(*m_joinParts, EntityID(joinPartKey), PathsLib::PathChangeListRef(base));
    return BaseList(base);
}

uint64_t BaseJunctionJoins::TakeJoinPartKey()
{
    if (m_joinParts)
        return m_joinParts->TakeGroupID();
    // fetch_add returns the value before the addition, so the first key from this counter is 1 and
    // 0 can stand for no key.
    return m_nextKey.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Call it before new keys are taken, with the highest key already in use.
void BaseJunctionJoins::ReserveKeysUpTo(uint64_t key)
{
    if (m_joinParts)
        m_joinParts->ReserveGroupIDsUpTo(key);
    uint64_t current = m_nextKey.load(std::memory_order_relaxed);
    // Raises the counter but never lowers it: with key 10, a counter at 4 becomes 10 and the next
    // key is 11, while one at 12 stays. A failed exchange reloads `current`, so the loop also ends
    // when another thread has gone past the key.
    while (current < key && !m_nextKey.compare_exchange_weak(current, key, std::memory_order_relaxed))
    {
    }
}
} // namespace Game::Editors
