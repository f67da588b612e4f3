// The junction join lists of props: with the world's join part manager, the path network's own
// lists (its join parts follow the prop); without one (tests of the editors alone), a built list
// is its base as it stands (a copy of the base, or a new empty list of the primary path system),
// as for a join part without join shapes. Join part keys come from the join part manager's group
// counter, which rides take their groups from too (the editors' own counter without one).
#pragma once

#include "Src/Game/Editors/EditorServices.h"

#include <atomic>

namespace Game::Editors
{
class BaseJunctionJoins final : public JunctionJoinLists
{
public:
    explicit BaseJunctionJoins(PathsLib::PathSystemComponentManager* paths,
                               PathsLib::PathJoinPartComponentManager* joinParts = nullptr)
        : m_paths(paths), m_joinParts(joinParts)
    {
    }

    fRefHandle<PathsLib::PathChangeList> CreateJunctionJoinChangeList(PathsLib::PathJoinPartSource* joinPart,
                                                                       const fTransformQ& oldTransform,
                                                                       const fTransformQ& newTransform,
                                                                       PathsLib::PathChangeList* base) override;
    fRefHandle<PathsLib::PathChangeList> CreateRemoveJunctionJoinChangeList(uint64_t joinPartKey,
                                                                             PathsLib::PathChangeList* base) override;
    uint64_t TakeJoinPartKey() override;
    // Keys handed out later are above `key` (a loaded world's keys stay unique).
    void ReserveKeysUpTo(uint64_t key);

private:
    fRefHandle<PathsLib::PathChangeList> BaseList(PathsLib::PathChangeList* base) const;

    PathsLib::PathSystemComponentManager* m_paths;
    PathsLib::PathJoinPartComponentManager* m_joinParts;
    std::atomic<uint64_t> m_nextKey{0};
};
} // namespace Game::Editors
