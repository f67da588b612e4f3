// The images of the game's cursor resources (ids 105 to 124 without 106), embedded in the program.
#pragma once

#include "kestro/src/platform/PlatformWindow.h"

#include <cstdint>

namespace GameCursorImages
{
// The cursor image of a resource id, or null when the program has no such cursor resource.
const PlatformCursorImage* Load(uint32_t resourceId);
} // namespace GameCursorImages
