// The game's cursor table.
#include "Src/Game/Interface/GameCursors.h"

#include "Src/Game/Interface/GameCursorImages.h"
#include "interface/ui/CursorManager.h"
#include "kestro/src/platform/PlatformWindow.h"

#include <new>

namespace GameCursors
{
// Pairs each cursor name with an image resource and fills a new manager from the pairs.
// "textfield", for instance, leads to id 107, whose image the back end turns into the handle
// stored under that name. An id needs a recipe in the image code, or its name gets cursor 0.
const Row kTable[19] = {
    {"normal", 105},          {"textfield", 107},       {"resize-diagonal", 108}, {"resize-horizontal", 109},
    {"resize-vertical", 110}, {"delete", 111},          {"hand_grab", 112},       {"hand_pointer", 113},
    {"path", 114},            {"pointer", 115},         {"coaster_bank", 116},    {"coaster_build", 117},
    {"coaster_curve", 118},   {"coaster_slope", 119},   {"invalid", 120},         {"terrain_default", 121},
    {"terrain_down", 122},    {"terrain_flatten", 123}, {"terrain_up", 124},
};

Kestro::UserInterface::CursorManager* CreateCursorManager(BaseGame* application)
{
    using Kestro::UserInterface::CursorManager;
    using Kestro::UserInterface::MainWindowCursor;
    auto* window = new (std::nothrow) MainWindowCursor(application);
    auto* manager = window ? new (std::nothrow) CursorManager(window) : nullptr;
    // Reached when either allocation failed; deleting a null window does nothing.
    if (!manager)
    {
        delete window;
        return nullptr;
    }
    PlatformWindowBackend* backend = PlatformWindow::Get();
    for (const Row& row : kTable)
    {
        const PlatformCursorImage* image = GameCursorImages::Load(row.resourceId);
        // Without a back end or image the name is still registered, with 0 as its cursor.
        const uint64_t cursor = backend && image ? backend->CreateCursor(*image) : 0;
        manager->AddCursor(SymbolHandle(row.name), cursor);
    }
    // Set before Update, so that the first update already has a default to show.
    manager->SetDefaultCursor(SymbolHandle("pointer"));
    manager->Update();
    return manager;
}
} // namespace GameCursors
