// The game's icon resources, drawn by the game itself: resource 101 is the application icon in a
// large (32) and a small (16) size. The records live for the whole process.
#pragma once

#include "kestro/src/platform/PlatformWindow.h"

#include <cstdint>

namespace GameIcons
{
constexpr uint32_t kApplicationIcon = 101;
// The icon of that resource id at the system's default size for large or small icons; null for
// an id without an icon.
const PlatformWindowIcon* Load(uint32_t resourceId, bool small);
} // namespace GameIcons
