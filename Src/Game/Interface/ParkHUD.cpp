// The park's top bar and the interface scripts in the park's log.
#include "Src/Game/Interface/ParkHUD.h"

#include "data/save/UIStringToken.h"
#include "interface/kit/KitMovie.h"
#include "interface/kit/KitValue.h"
#include "interface/movies/CommunicationManager.h"
#include "interface/movies/MovieInstance.h"
#include "interface/movies/UIMovie.h"
#include "interface/ui/CursorManager.h"
#include "interface/ui/LuaUIManager.h"
#include "interface/ui/LuaUIWrapper.h"
#include "interface/ui/UserInterface.h"

#include <cinttypes>
#include <climits>

namespace Game
{
namespace
{
using Kestro::UserInterface::LuaUIWrapper;

// What a display object of the top bar shows (a text's "text", an image's "url"), as the player
// sees it; copied under the movie's lock (the strings live in its script state, which its advance
// may change).
fStringA Shown(movies::MovieInstance* instance, const char* object, const char* member)
{
    fStringA text;
    if (!instance)
        return text;
    instance->Lock();
    uikit::Value value;
    if (instance->GetDefinitionByName(String::Format("_root.%s.%s", object, member).CStr(), &value) &&
        value.Type() == uikit::kValueString && value.GetString())
        text = fStringA(value.GetString());
    instance->Unlock();
    return text;
}

const LuaUIWrapper* FindBar(const Kestro::UserInterface::UserInterface* ui)
{
    const LuaUIWrapper* bar = nullptr;
    if (ui)
        ui->ForEachWrapper([&bar](LuaUIWrapper* wrapper) {
            if (!bar && wrapper->MovieName() == SymbolHandle(ParkHUD::kMovieName))
                bar = wrapper;
        });
    return bar;
}
}  // namespace

void ParkHUD::WriteLine(const Kestro::UserInterface::UserInterface* ui, fStringA& line)
{
    const LuaUIWrapper* bar = FindBar(ui);
    movies::UIMovie* movie = bar ? bar->Movie() : nullptr;
    const movies::CommunicationManager* communication = movie ? movie->Bridges().Communication() : nullptr;
    movies::MovieInstance* instance = movie ? movie->Instance() : nullptr;
    const uikit::Movie* kit = instance ? instance->Kit() : nullptr;
    const Kestro::UserInterface::UIEventListener* events = bar ? bar->Listener() : nullptr;
    const auto presses = [events](const char* name) { return events ? events->QueuedOf(SymbolHandle(name)) : 0; };
    line = String::Format("hud: %s, loaded %s, connected %s, kit frames %u, screen draws %" PRIu64 ", status sent %" PRIu64
                          ", buttons pause %" PRIu64 " speed %" PRIu64 " openPark %" PRIu64
                          "; shows \"%s\" \"%s\" \"%s\" \"%s\"; icons \"%s\" \"%s\" \"%s\"",
                          !movie ? "none" : movie->Opened() ? "opened" : "closed", movie && movie->Loaded() ? "yes" : "no",
                          communication && communication->ReadyForInvokes() ? "yes" : "no", kit ? kit->FramesPlayed() : 0u,
                          instance ? instance->ScreenDraws() : 0, bar ? bar->InvokesOf(SymbolHandle("ParkStatus")) : 0,
                          presses("pause"), presses("speed"), presses("openPark"), Shown(instance, "cash", "text").CStr(),
                          Shown(instance, "guests", "text").CStr(), Shown(instance, "rating", "text").CStr(),
                          Shown(instance, "time", "text").CStr(), Shown(instance, "cashIcon", "url").CStr(),
                          Shown(instance, "guestsIcon", "url").CStr(), Shown(instance, "ratingIcon", "url").CStr());
}

void ParkHUD::WriteInterfaceLine(const Kestro::UserInterface::UserInterface* ui, fStringA& line)
{
    using namespace Kestro::UserInterface;
    const UIScriptContext* context = ui ? ui->ScriptContext() : nullptr;
    const LuaUIManager* manager = context ? context->CurrentManager() : nullptr;
    uint32_t wrappers = 0, open = 0, loaded = 0, advancing = 0;
    uint64_t queued = 0, pulled = 0;
    if (ui)
        ui->ForEachWrapper([&](LuaUIWrapper* wrapper) {
            ++wrappers;
            open += wrapper->IsOpen() ? 1 : 0;
            loaded += wrapper->IsLoaded() ? 1 : 0;
            advancing += wrapper->IsMovieAdvancing() ? 1 : 0;
            if (const UIEventListener* listener = wrapper->Listener())
            {
                queued += listener->EventsQueued();
                pulled += listener->EventsPulled();
            }
        });
    CursorManager* cursors = ui ? ui->Cursors() : nullptr;
    const int32_t winner = cursors ? cursors->WinningPriority() : INT32_MAX;
    line = String::Format("ui: manager advances %" PRIu64 " controllers %u, wrappers %u (open %u, loaded %u, advancing %u), "
                          "events queued %" PRIu64 " pulled %" PRIu64 ", tokens shown %" PRIu64
                          ", cursor claims %u winner %s, sounds posted %" PRIu64 " dropped %" PRIu64,
                          manager ? manager->Advances() : 0, manager ? manager->ControllerCount() : 0u, wrappers, open, loaded,
                          advancing, queued, pulled, UIStringTokenTable::Process().ShownCount(), cursors ? cursors->ClaimCount() : 0u,
                          winner == INT32_MAX ? "none" : String::Format("%d", winner).CStr(), ui ? ui->SoundsPosted() : 0,
                          ui ? ui->SoundsDropped() : 0);
}
}  // namespace Game
