// The park's top bar and information window in the park's log.
#include "Src/Game/Interface/ParkHUD.h"

#include "interface/kit/KitMovie.h"
#include "interface/kit/KitValue.h"
#include "interface/movies/CommunicationManager.h"
#include "interface/movies/MovieInstance.h"
#include "interface/movies/UIMovie.h"
#include "interface/movies/UIWindowManager.h"
#include "interface/ui/LuaUIWrapper.h"
#include "interface/ui/UserInterface.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cinttypes>

namespace Game
{
namespace
{
// A number the top bar's scripts keep ("_root.cashTarget"), 0 when there is none.
double ShownNumber(movies::MovieInstance* instance, const char* path)
{
    if (!instance)
        return 0.0;
    instance->Lock();
    uikit::Value value;
    // The number is copied out while the lock is held. A failed lookup and a value of another
    // type, such as a string, both give 0, so a 0 in the log can't be told from a real zero.
    const double number =
        instance->GetDefinitionByName(path, &value) && value.Type() == uikit::kValueNumber ? value.GetNumber() : 0.0;
    instance->Unlock();
    return number;
}
}  // namespace

// Builds the path under the root, so "cash" and "text" look up "_root.cash.text". A null instance,
// a missing member, a value that isn't a string and a null string all come back as empty text,
// which the log shows as "".
fStringA ParkHUD::Shown(movies::MovieInstance* instance, const char* object, const char* member)
{
    fStringA text;
    if (!instance)
        return text;
    instance->Lock();
    uikit::Value value;
    // GetString only points at the text, so it has to be copied into the fStringA before Unlock;
    // the caller then holds its own copy, whatever the movie does next.
    if (instance->GetDefinitionByName(String::Format("_root.%s.%s", object, member).CStr(), &value) &&
        value.Type() == uikit::kValueString && value.GetString())
        text = fStringA(value.GetString());
    instance->Unlock();
    return text;
}

const Kestro::UserInterface::LuaUIWrapper* ParkHUD::FindWrapper(const Kestro::UserInterface::UserInterface* ui,
                                                                const char* movieName)
{
    const Kestro::UserInterface::LuaUIWrapper* found = nullptr;
    const SymbolHandle name(movieName);
    if (ui)
        ui->ForEachWrapper([&](Kestro::UserInterface::LuaUIWrapper* wrapper) {
            // The callback has no way to end the walk, so the test of found makes the first match
            // win. A wrapper of the right name but without a movie is passed over, which lets a
            // later one with a movie be found, and callers may use Movie() on the result.
            if (!found && wrapper->MovieName() == name && wrapper->Movie())
                found = wrapper;
        });
    return found;
}

void ParkHUD::WriteLine(const Kestro::UserInterface::UserInterface* ui, fStringA& line)
{
    // Each pointer from here on is null when the one it comes from is null, and each use below has
    // a fallback. The line is therefore written in full even with no interface at all: "none",
    // "no", zeros and empty texts.
    const Kestro::UserInterface::LuaUIWrapper* bar = FindWrapper(ui, kMovieName);
    movies::UIMovie* movie = bar ? bar->Movie() : nullptr;
    const movies::CommunicationManager* communication = movie ? movie->Bridges().Communication() : nullptr;
    movies::MovieInstance* instance = movie ? movie->Instance() : nullptr;
    const uikit::Movie* kit = instance ? instance->Kit() : nullptr;
    const Kestro::UserInterface::UIEventListener* events = bar ? bar->Listener() : nullptr;
    // Counts the queued events whose first argument is the button's name, which is how one kind of
    // event is split into pause, speed and openPark.
    const auto presses = [events](const char* name) { return events ? events->QueuedWithFirstArgument(SymbolHandle(name)) : 0; };
    // This assignment replaces whatever the caller's line held, and the later parts are appended
    // to it. The temporary strings from Shown live until the whole statement ends, so their CStr
    // pointers stay valid throughout Format. Each Shown call takes and releases the movie's lock
    // by itself, so the texts are separate readings and not one snapshot.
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
    // These paths are passed whole, since ShownNumber adds no "_root." of its own. The target is
    // rounded to a whole number, while the scale keeps three decimals: 1.25 is written as "1.250".
    line.Append(String::Format("; cash figure target %.0f, coin bursts %.0f, scale %.3f", ShownNumber(instance, "_root.cashTarget"),
                               ShownNumber(instance, "_root.coinBursts"), ShownNumber(instance, "_root.uiScale")));
    // The information window as the window manager holds it: the one window of its movie.
    movies::UIWindowManager* windows = ui ? ui->Windows() : nullptr;
    movies::UIWindowManager::State state;
    bool registered = false;
    if (windows)
        for (uint64_t id : windows->Stacking())
            if (windows->GetState(id, &state))
            {
                registered = true;
                break;
            }
    const Kestro::UserInterface::LuaUIWrapper* panel = FindWrapper(ui, kWindowName);
    movies::MovieInstance* window = panel && panel->Movie() ? panel->Movie()->Instance() : nullptr;
    // The fields of state are read only when registered is true, because otherwise no GetState
    // call has succeeded in filling them. The draw count comes from the wrapper's movie and not
    // from the window manager, so it can be above 0 while the window shows as not registered.
    line.Append(String::Format("; window %s draws %" PRIu64 ", registered %s depth %d at %d,%d size %dx%d on screen %dx%d", kWindowName,
                               window ? window->ScreenDraws() : 0, registered ? "yes" : "no", registered ? state.depth : 0, registered ? state.x : 0,
                               registered ? state.y : 0, registered ? state.width : 0, registered ? state.height : 0,
                               windows ? windows->ScreenWidth() : 0, windows ? windows->ScreenHeight() : 0));
}
}  // namespace Game
