// The game's cursor table.
#include "Src/Game/Interface/GameCursors.h"

#include "Src/Game/Interface/CursorManager.h"
#include "Src/Game/Interface/GameCursorImages.h"

#include <new>

namespace GameCursors
{
const Row kTable[19] = {
    {"normal", 105},          {"textfield", 107},       {"resize-diagonal", 108}, {"resize-horizontal", 109},
    {"resize-vertical", 110}, {"delete", 111},          {"hand_grab", 112},       {"hand_pointer", 113},
    {"path", 114},            {"pointer", 115},         {"coaster_bank", 116},    {"coaster_build", 117},
    {"coaster_curve", 118},   {"coaster_slope", 119},   {"invalid", 120},         {"terrain_default", 121},
    {"terrain_down", 122},    {"terrain_flatten", 123}, {"terrain_up", 124},
};

CursorManager* CreateCursorManager(BaseGame* application)
{
    auto* manager = new (std::nothrow) CursorManager(application);
    if (!manager)
        return nullptr;
    PlatformWindowBackend* backend = PlatformWindow::Get();
    for (const Row& row : kTable)
    {
        const PlatformCursorImage* image = GameCursorImages::Load(row.resourceId);
        const uint64_t cursor = backend && image ? backend->CreateCursor(*image) : 0;
        manager->AddCursor(SymbolHandle(row.name), cursor);
    }
    manager->SetCurrentCursor("pointer");
    manager->UpdateCursor();
    return manager;
}
} // namespace GameCursors
