// The game's 19 named cursors (the names the interface and the tools ask for) and the cursor
// manager the application makes with them at start-up.
#pragma once

#include <cstdint>

class BaseGame;
namespace Kestro::UserInterface
{
class CursorManager;
}

namespace GameCursors
{
struct Row
{
    const char* name;
    uint32_t resourceId;
};
extern const Row kTable[19];

// Loads every cursor of the table through the window back end into a new manager of the main
// window, makes "pointer" the default and shows it. Null when out of memory.
Kestro::UserInterface::CursorManager* CreateCursorManager(BaseGame* application);
} // namespace GameCursors
