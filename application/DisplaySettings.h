// The shell's display settings and the display mode it applies: the render side's display
// settings object, and a selection of indices into the display mode list.
#pragma once

#include "render/views/settings/DisplayModeList.h"
#include "render/views/settings/DisplaySettings.h"

// The mode the device runs in: adapter, output, mode and rate of the list, the screen mode and
// the two device flags (vertical sync first).
using DisplayModeRecord = DisplaySelection;
