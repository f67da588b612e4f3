// Whether a path of one type may meet an end of a part: queue and ordinary paths never meet except
// at a ride platform end of the matching kind (entrance: queues only, exit: ordinary paths only).
#pragma once

#include "Src/Game/Paths/IPathPart.h"

namespace Game::PathsLib
{
inline constexpr float kRidePlatformEntranceWidth = 3.0f;
inline constexpr float kRidePlatformExitWidth = 4.0f;
inline constexpr float kRidePlatformWidthTolerance = 0.5f;

namespace PathEdit
{
// The part reference is taken over and released on every path. True for a ride platform join
// part whose end width lies strictly within 0.5 of 3.0 (entrance) or 4.0 (exit); other kinds
// answer false without reading the width, and so does an end the part does not have.
bool IsRidePlatformEntranceEnd(PathPartRef part, uint64_t end);
bool IsRidePlatformExitEnd(PathPartRef part, uint64_t end);

// May a path of newType attach to `end` of `part` (any end when null), coming from `otherEnd` of
// `otherPart` (either may be null)? Both references are taken over.
bool CanConnectWithPart(PathPartRef part, const PathType& newType, const uint64_t* end, PathPartRef otherPart,
                        const uint64_t* otherEnd);
} // namespace PathEdit
} // namespace Game::PathsLib
