// The interface's park log line.
#include "Src/Game/Interface/InterfaceParkLog.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "interface/kit/KitHeap.h"
#include "interface/kit/KitLoader.h"
#include "interface/movies/InterfaceKitAllocator.h"
#include "interface/movies/InterfaceMovieSystem.h"
#include "interface/movies/InterfaceRenderContext.h"
#include "interface/movies/InterfaceRenderManager.h"
#include "interface/movies/UILoaderSet.h"
#include "interface/movies/UIRenderTargets.h"
#include "interface/movies/MovieLoader.h"
#include "interface/movies/RenderHAL.h"
#include "interface/movies/RenderTextureService.h"
#include "interface/movies/render/UIImageCreator.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "interface/movies/MovieResourceType.h"
#include "interface/movies/UIDataValue.h"
#include "interface/movies/InterfaceMovieManager.h"
#include "interface/movies/UIParticleBridge.h"
#include "interface/movies/UISharedObjectStore.h"
#include "interface/movies/UITweenerBridge.h"
#include "interface/movies/UIWindowManager.h"
#include "interface/movies/MovieInstance.h"
#include "interface/movies/UIMovie.h"
#include "interface/ui/CursorManager.h"
#include "interface/ui/LuaUIWrapper.h"
#include "interface/ui/ModelUITextureComponentManager.h"
#include "interface/ui/UIEntityNameComponentManager.h"
#include "interface/ui/UIKeyListeners.h"
#include "interface/ui/UIKeyboardClaim.h"
#include "interface/ui/UIStringTokenService.h"
#include "interface/ui/LuaUIManager.h"
#include "interface/ui/UserInterface.h"
#include "Src/Game/Interface/ParkHUD.h"
#include "Src/Game/World/GameWorld.h"
#include "data/save/UIStringToken.h"

#include <cinttypes>
#include <climits>

namespace Game
{
namespace
{
const Kestro::UserInterface::UserInterface* g_interface = nullptr;
}  // namespace

void InterfaceParkLog::SetUserInterface(const Kestro::UserInterface::UserInterface* ui)
{
    g_interface = ui;
}

void InterfaceParkLog::WriteParkLine(const GameWorld& world, fStringA& line) const
{
    auto* allocator = dynamic_cast<InterfaceKitAllocator*>(uikit::Memory::Allocator());
    int64_t blocks[3] = {};
    int64_t pages = 0;
    for (uint32_t c = 0; allocator && c < 3; ++c)
    {
        blocks[c] = allocator->PoolBlocksInUse(c);
        pages += allocator->PoolPages(c);
    }
    movies::MovieResourceType* movies = movies::MovieResourceType::Get();
    line = String::Format("interface: values %" PRId64 " (pool %" PRIu64 " bytes), kit pools %" PRId64 "/%" PRId64
                          "/%" PRId64 " blocks in %" PRId64 " pages, kit heap %" PRIu64 " bytes, movie resources pending %u",
                          UIDataValue::LiveCount(), UIDataValue::PoolBytes(), blocks[0], blocks[1], blocks[2], pages,
                          allocator ? allocator->HeapBytesInUse() : 0, movies ? movies->PendingCount() : 0u);
    // The movie system: the search context's filled slots, the loader's definitions and threads,
    // and the movies the render manager holds.
    movies::InterfaceMovieSystem* system = movies::InterfaceMovieSystem::Get();
    uint32_t contexts = 0;
    for (uint32_t i = 0; system && system->SearchContext() && i < system->SearchContext()->SlotCount(); ++i)
        contexts += system->SearchContext()->Slot(i) ? 1 : 0;
    movies::InterfaceRenderManager* renderer = system ? system->RenderManager() : nullptr;
    line.Append(String::Format(", movie system %s contexts %u definitions %u loader threads %u movies %d",
                               system ? "up" : "down", contexts, system && system->Loader() ? system->Loader()->DefinitionCount() : 0u,
                               system ? system->LoaderThreadCount() : 0u, renderer ? renderer->MovieCount() : 0));
    // The render system's interface layer: its screen walks that found layer 0 and the movies
    // they drew.
    line.Append(String::Format(", screen walks %" PRIu64 " draws %" PRIu64, renderer ? renderer->ScreenWalks() : 0,
                               renderer ? renderer->ScreenDraws() : 0));
    // The back end's textures: those alive, and those made for callers off the render thread.
    movies::RenderHAL* hal = system && system->RenderContext() ? system->RenderContext()->HAL() : nullptr;
    movies::RenderTextureService* textures = hal ? hal->TextureService() : nullptr;
    line.Append(String::Format(", textures %s live %u queued %" PRIu64, textures ? "on the device" : "off",
                               textures ? textures->LiveTextureCount() : 0u, textures ? textures->QueuedTextureCreations() : 0));
    // The HAL's drawing since the start: draws, quads and their triangles, masks, the text runs
    // rendered into textures with the bytes of those held now, and the mesh cache's buffers now
    // with the meshes it made (a movie that stays the same draws its mesh again), and the draws of
    // the effect's variants without factors and with alpha write.
    movies::RenderHALStats drawn;
    if (hal)
        hal->GetStats(drawn, false);
    line.Append(String::Format(", HAL %s draws %u meshes %u triangles %u masks %u text runs %u (%" PRIu64
                               " bytes), mesh cache %" PRIu64 " bytes %u meshes made, variants factors off %u alpha write %u",
                               hal && hal->Draw() ? "on the device" : "off", drawn.drawCalls, drawn.meshes, drawn.triangles,
                               drawn.masks, drawn.textRuns, drawn.textBytes, drawn.meshCacheBytes, drawn.meshesMade,
                               drawn.factorsOffDraws, drawn.alphaWriteDraws));
    // The image creator's cached engine-texture sources (one per name shown).
    uikit::Loader* kit = system && system->Loader() ? system->Loader()->Kit() : nullptr;
    auto* images = kit ? static_cast<movies::UIImageCreator*>(kit->GetState(uikit::kStateImageCreator)) : nullptr;
    line.Append(String::Format(", image sources cached %u", images ? images->CachedCount() : 0u));
    // The "Options" shared object as its last commit left it, which is what movies read.
    const SymbolHandle options("Options");
    movies::UISharedObjectStore* shared = g_interface ? g_interface->SharedObjects() : nullptr;
    UIDataValueRef style, accent, scale;
    if (shared)
    {
        style = shared->GetProperty(options, SymbolHandle("style"));
        accent = shared->GetProperty(options, SymbolHandle("accent"));
        scale = shared->GetProperty(options, SymbolHandle("scale"));
    }
    if (style && accent && scale)
        line.Append(String::Format("; options style %s accent %u scale %.3f", style->GetString().CStr(), accent->GetUInt(),
                                   double(scale->GetFloat())));
    else
        line.Append("; options none");
    // What the movies share and animate: the store's objects, listener entries, registered
    // functions and the commits that changed something; the windows; the tweens and particles of
    // every movie.
    const movies::UISharedObjectStore::Counts counts = shared ? shared->GetCounts() : movies::UISharedObjectStore::Counts();
    movies::UIWindowManager* windows = g_interface ? g_interface->Windows() : nullptr;
    line.Append(String::Format("; shared objects %u listeners %u functions %u commits %" PRIu64 ", windows %u, tweens running %" PRId64
                               " done %" PRIu64 ", emitters %" PRId64 " live particles %" PRId64,
                               counts.objects, counts.listeners, counts.propertyListeners, counts.commits,
                               windows ? windows->WindowCount() : 0u, movies::UITweenerBridge::LiveTweens(),
                               movies::UITweenerBridge::FinishedTweens(), movies::UIParticleBridge::LiveEmitters(),
                               movies::UIParticleBridge::LiveParticles()));
    // The interface scripts' movies: the wrappers, their movies open, loaded and advancing; the
    // top bar's last texts; the events the controllers pulled of those queued for them; the string
    // tokens alive (held by scripts or shown by movies); the cursor claim in force.
    using Kestro::UserInterface::LuaUIWrapper;
    uint32_t wrapped = 0, open = 0, loaded = 0, advancing = 0;
    uint64_t queued = 0, pulled = 0;
    if (g_interface)
        g_interface->ForEachWrapper([&](LuaUIWrapper* wrapper) {
            ++wrapped;
            open += wrapper->IsOpen() ? 1 : 0;
            loaded += wrapper->IsLoaded() ? 1 : 0;
            advancing += wrapper->IsMovieAdvancing() ? 1 : 0;
            if (const Kestro::UserInterface::UIEventListener* listener = wrapper->Listener())
            {
                queued += listener->EventsQueued();
                pulled += listener->EventsPulled();
            }
        });
    const LuaUIWrapper* bar = ParkHUD::FindWrapper(g_interface, ParkHUD::kMovieName);
    movies::MovieInstance* hud = bar && bar->Movie() ? bar->Movie()->Instance() : nullptr;
    Kestro::UserInterface::CursorManager* cursors = g_interface ? g_interface->Cursors() : nullptr;
    const int32_t claim = cursors ? cursors->WinningPriority() : INT32_MAX;
    const Kestro::UserInterface::UIScriptContext* context = g_interface ? g_interface->ScriptContext() : nullptr;
    const Kestro::UserInterface::LuaUIManager* manager = context ? context->CurrentManager() : nullptr;
    line.Append(String::Format("; scripts' manager advances %" PRIu64 " controllers %u", manager ? manager->Advances() : 0,
                               manager ? manager->ControllerCount() : 0u));
    line.Append(String::Format(", wrapped movies %u open %u loaded %u advancing %u, hud texts \"%s\" \"%s\" \"%s\" \"%s\", "
                               "events pulled %" PRIu64 " of %" PRIu64 ", live tokens %" PRIu64 ", cursor claim %s",
                               wrapped, open, loaded, advancing, ParkHUD::Shown(hud, "cash", "text").CStr(),
                               ParkHUD::Shown(hud, "guests", "text").CStr(), ParkHUD::Shown(hud, "rating", "text").CStr(),
                               ParkHUD::Shown(hud, "time", "text").CStr(), pulled, queued, UIStringTokenTable::Process().Count(),
                               claim == INT32_MAX ? "none" : String::Format("%d", claim).CStr()));
    // The keyboard for the movies: the text keys found, the claims and releases, the typed key
    // events handed on, the hot keys' callbacks called.
    const Kestro::UserInterface::UIKeyboardClaim* keyboard = g_interface ? g_interface->KeyboardClaim() : nullptr;
    const Kestro::UserInterface::UIKeyListeners* hotKeys = g_interface ? g_interface->KeyListeners() : nullptr;
    line.Append(String::Format("; text keys %u claims %" PRIu64 " releases %" PRIu64 " key events %" PRIu64
                               ", hot-key calls %" PRIu64,
                               keyboard ? keyboard->TextKeyCount() : 0u, keyboard ? keyboard->Claims() : 0,
                               keyboard ? keyboard->Releases() : 0, keyboard ? keyboard->EventsGathered() : 0,
                               hotKeys ? hotKeys->Calls() : 0));
    // The movies the scripts wrapped and gave back, by name (the menu once opened and closed), and
    // the string tokens the movies renamed.
    // The maps are keyed by symbol handle, whose order follows when each name was first interned:
    // listed by name, the line reads the same whichever movie a run wrapped first.
    auto names = [](const fTreeMap<SymbolHandle, uint32_t>& counts) {
        std::vector<std::pair<std::string, uint32_t>> sorted;
        for (auto& entry : counts)
            sorted.emplace_back(entry.Key().GetText(), entry.Value());
        std::sort(sorted.begin(), sorted.end());
        fStringA text;
        for (const auto& [name, count] : sorted)
            text.Append(String::Format(" %s %u", name.c_str(), count));
        return text.Length() ? text : fStringA(" none");
    };
    if (g_interface)
        line.Append(String::Format(", wrappers made%s, released%s", names(g_interface->WrappersMade()).CStr(),
                                   names(g_interface->WrappersReleased()).CStr()));
    const Kestro::UserInterface::UIStringTokenService* tokens = context ? context->Tokens() : nullptr;
    const fStringA renamed = tokens ? fStringA::FromStringW(tokens->LastRename()) : fStringA();
    line.Append(String::Format(", token renames %" PRIu64 " last \"%s\"", tokens ? tokens->Renames() : 0,
                               renamed.CStr() ? renamed.CStr() : ""));
    // The park's names for movies: the rides' entity names, and the records kept for subscribers.
    auto* entityNames = dynamic_cast<Kestro::UserInterface::UIEntityNameComponentManager*>(
        const_cast<GameWorld&>(world).FindComponentManager("UIEntityName"));
    fStringA shown;
    if (entityNames)
        for (const fStringW& name : entityNames->SortedNames())
        {
            const fStringA text = fStringA::FromStringW(name);
            shown.Append(String::Format(" \"%s\"", text.CStr() ? text.CStr() : ""));
        }
    line.Append(String::Format(", entity names %u%s orphans %u", entityNames ? entityNames->NamedCount() : 0u,
                               shown.CStr() ? shown.CStr() : "", entityNames ? entityNames->OrphanCount() : 0u));
    // The movies shown on the park's models (the sign's): waiting for their wrapper, opened and
    // waiting for their movie and render object, installed, and the textures bound to models.
    auto* modelMovies = dynamic_cast<Kestro::UserInterface::ModelUITextureComponentManager*>(
        const_cast<GameWorld&>(world).FindComponentManager("ModelUITexture"));
    if (modelMovies)
        line.Append(String::Format(", model movies pending %u loaded %u installed %u bound %" PRIu64,
                                   modelMovies->PendingLoadCount(), modelMovies->LoadedCount(),
                                   modelMovies->InstalledCount(), modelMovies->TexturesBound()));
    else
        line.Append(", model movies pending 0 loaded 0 installed 0 bound 0");
    // The movies' own render targets (the sign's) and their draws so far.
    const movies::UIRenderTargets* targets = g_interface ? g_interface->RenderTargets() : nullptr;
    line.Append(String::Format(" targets %u drawn %" PRIu64, targets ? targets->Count() : 0u,
                               targets ? targets->Draws() : uint64_t(0)));
    // The back end's live textures by kit format ("format:count", increasing formats), those of
    // them whose image shows the fallback texture, the creations the render thread made for itself
    // and those over an image source's own device texture, and the movies' content loaders alive
    // with those that started their load (the others wait for what their URL needs).
    constexpr uint32_t kFormatsShown = 8;
    uint32_t formats[kFormatsShown] = {}, formatCounts[kFormatsShown] = {};
    const uint32_t formatCount = textures ? textures->LiveTexturesByFormat(formats, formatCounts, kFormatsShown) : 0u;
    line.Append("; textures by format");
    if (formatCount == 0)
        line.Append(" none");
    for (uint32_t i = 0; i < formatCount && i < kFormatsShown; ++i)
        line.Append(String::Format("%s %u:%u", i ? "," : "", formats[i], formatCounts[i]));
    line.Append(String::Format(", showing the fallback %u, made on the render thread %" PRIu64 " over image sources %" PRIu64
                               "; loaders live %" PRIu64 " started %" PRIu64,
                               textures ? textures->LiveTexturesShowingFallback() : 0u,
                               textures ? textures->RenderThreadTextureCreations() : 0,
                               textures ? textures->SourceTextureCreations() : 0,
                               movies::UIContentLoader::LiveCount(), movies::UIContentLoader::StartedCount()));
}
}  // namespace Game
