// Junction join lists that keep their base.
#include "Src/Game/Editors/BaseJunctionJoins.h"

#include "Src/Game/Paths/PathChangeList.h"
#include "Src/Game/Paths/PathSystemComponentManager.h"

namespace Game::Editors
{
fRefHandle<PathsLib::PathChangeList> BaseJunctionJoins::BaseList(PathsLib::PathChangeList* base) const
{
    if (base)
        return base->CreateCopy(false);
    return m_paths ? m_paths->CreateChangeList(m_paths->GetPrimaryPathSystemEntityID()) : fRefHandle<PathsLib::PathChangeList>();
}

fRefHandle<PathsLib::PathChangeList> BaseJunctionJoins::CreateJunctionJoinChangeList(PathsLib::PathJoinPartSource*,
                                                                                      const fTransformQ&, const fTransformQ&,
                                                                                      PathsLib::PathChangeList* base)
{
    return BaseList(base);
}

fRefHandle<PathsLib::PathChangeList> BaseJunctionJoins::CreateRemoveJunctionJoinChangeList(uint64_t, PathsLib::PathChangeList* base)
{
    return BaseList(base);
}

void BaseJunctionJoins::ReserveKeysUpTo(uint64_t key)
{
    uint64_t current = m_nextKey.load(std::memory_order_relaxed);
    while (current < key && !m_nextKey.compare_exchange_weak(current, key, std::memory_order_relaxed))
    {
    }
}
} // namespace Game::Editors
