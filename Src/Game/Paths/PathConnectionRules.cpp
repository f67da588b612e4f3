// The queue/ordinary connection rule and the ride platform end tests it rests on.
#include "Src/Game/Paths/PathConnectionRules.h"

#include <cmath>

namespace Game::PathsLib::PathEdit
{
namespace
{
// Decides by kind and width whether a path may join a part's end. Paths of one kind join freely
// except at a ride platform end, which admits its own kind only; paths of different kinds need
// such an end on one side or the other. Both platform tests share this helper, which checks the
// part and the end before it reads the width.
bool RidePlatformEndWithin(const PathPartRef& part, uint64_t end, float width)
{
    if (!part || part->PartType() != PathPartType_JoinPart || part->JoinPartType() != PathJoinPartType_RidePlatform)
        return false;
    // An end the part does not have is a missing end, never a platform end.
    if (!part->IsValidEnd(end))
        return false;
    // The bound is strict: entrances lie between 2.5 and 3.5 and exits between 3.5 and 4.5, so a
    // width of exactly 3.5 is neither.
    return std::fabs(part->EndWidth(end)->X() - width) < kRidePlatformWidthTolerance;
}
} // namespace

bool IsRidePlatformEntranceEnd(PathPartRef part, uint64_t end)
{
    return RidePlatformEndWithin(part, end, kRidePlatformEntranceWidth);
}

bool IsRidePlatformExitEnd(PathPartRef part, uint64_t end)
{
    return RidePlatformEndWithin(part, end, kRidePlatformExitWidth);
}

bool CanConnectWithPart(PathPartRef part, const PathType& newType, const uint64_t* end, PathPartRef otherPart,
                        const uint64_t* otherEnd)
{
    if (!part)
        return false;
    const bool q = newType.bQueue;
    const bool Q = part->GetPathType()->bQueue;
    const bool anyEnd = end == nullptr || part->NumEnds() == 0;
    if (q == Q)
    {
        if (anyEnd)
            return true;
        if (IsRidePlatformEntranceEnd(part, *end))
            return q;
        if (IsRidePlatformExitEnd(part, *end))
            return !q;
        return true;
    }
    if (anyEnd)
        return false;
    if (q && IsRidePlatformEntranceEnd(part, *end))
        return true;
    if (!q && IsRidePlatformExitEnd(part, *end))
        return true;
    if (!otherPart)
        return false;
    // The kinds differ here, so the end the path comes from can still settle it: a queue part may
    // be met from an entrance end.
    if (otherEnd && Q && IsRidePlatformEntranceEnd(otherPart, *otherEnd))
        return true;
    if (otherEnd && !Q && IsRidePlatformExitEnd(otherPart, *otherEnd))
        return true;
    return false;
}
} // namespace Game::PathsLib::PathEdit
