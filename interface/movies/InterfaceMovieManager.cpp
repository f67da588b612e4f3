// The movie manager: the movie sets and their frame work, the render bracket, hit tests and the
// name maps of the UI layer's providers, handlers and services.
#include "interface/movies/InterfaceMovieManager.h"

#include "interface/kit/KitValue.h"
#include "interface/movies/InterfaceDataQueries.h"
#include "interface/movies/InterfaceFonts.h"
#include "interface/movies/InterfaceMovieSystem.h"
#include "interface/movies/InterfaceRenderContext.h"
#include "interface/movies/InterfaceSystemFace.h"
#include "interface/movies/MovieInstance.h"
#include "interface/movies/RenderHAL.h"
#include "interface/movies/UIGameInterface.h"
#include "interface/movies/UIMovie.h"
#include "interface/movies/UIMovieDefinition.h"
#include "interface/movies/UIRenderTargets.h"
#include "interface/movies/UISharedObjectStore.h"
#include "interface/movies/UIWindowManager.h"
#include "kestro/src/core/window/fWindow.h"
#include "kestro/src/core/window/fWindowSystem.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/tasks/TaskScheduler.h"

#include <new>
#include <string>

namespace movies
{
// Builds the helpers the manager owns, then ties itself to the movie system. Each allocation may
// fail and leave a null pointer, which is why the other methods test a helper before using it.
InterfaceMovieManager::InterfaceMovieManager(ResourceProvider* context)
{
    m_gameInterface = new (std::nothrow) UIGameInterface(this);
    m_sharedObjects = new (std::nothrow) UISharedObjectStore();
    m_windows = new (std::nothrow) UIWindowManager(this);
    m_queries = new (std::nothrow) InterfaceDataQueries(this);
    // Both names share one provider. If it could not be allocated, registering null merely erases
    // the name, so no entry with a null provider is left behind.
    RegisterDataProvider(SymbolHandle("DragThreshold"), m_queries);
    RegisterDataProvider(SymbolHandle("HasTextEntry"), m_queries);
    m_context = new (std::nothrow) ResourceContext(1);
    if (m_context)
        m_context->SetSlot(0, context);
    InterfaceMovieSystem* system = InterfaceMovieSystem::Get();
    // The screen the render context was made for, until the first size arrives.
    if (system && system->RenderContext() && m_windows)
    {
        // SetScreenSize only notes the size and ApplyScreenSize makes it current. No movie is open
        // yet, so the window manager is called directly instead of through this class's
        // ApplyScreenSize, which also resizes movies.
        m_windows->SetScreenSize(int32_t(system->RenderContext()->ScreenWidth()), int32_t(system->RenderContext()->ScreenHeight()));
        m_windows->ApplyScreenSize();
    }
    if (system)
        system->SetGameInterface(m_gameInterface);
}

// Tears down in dependency order: first the collection task, which works on a movie, then the
// closing movies, then the helpers they may call. The maps hold plain pointers, so clearing them
// destroys no provider, handler or service.
InterfaceMovieManager::~InterfaceMovieManager()
{
    WaitForCollection();
    {
        fScopedLock lock(m_closingLock);
        for (auto& entry : m_closing)
        {
            UIMovie* movie = entry.key;
            // A closing movie gets at most one last step here and is then deleted, whatever state
            // that step leaves it in.
            if (NeedsCloseStep(movie))
                movie->CloseStep();
            delete movie;
        }
        m_closing.Clear();
    }
    InterfaceMovieSystem* system = InterfaceMovieSystem::Get();
    // The system's pointer is cleared only if it is still this manager's, so an interface set by
    // someone else since then stays in place.
    if (system && system->GameInterface() == m_gameInterface)
        system->SetGameInterface(nullptr);
    delete m_context;
    m_context = nullptr;
    delete m_gameInterface;
    m_gameInterface = nullptr;
    // Cleared before m_queries is deleted, because the "DragThreshold" and "HasTextEntry" entries
    // point to it.
    m_dataProviders.Clear();
    m_actionHandlers.Clear();
    m_services.Clear();
    delete m_queries;
    m_queries = nullptr;
    delete m_renderTargets;
    m_renderTargets = nullptr;
    delete m_sharedObjects;
    m_sharedObjects = nullptr;
    delete m_windows;
    m_windows = nullptr;
    // Movies still open are the quit sequence's to close first; they are not destroyed here.
    fScopedLock lock(m_openLock);
    m_open.Clear();
}

MovieLoader* InterfaceMovieManager::Loader() const
{
    InterfaceMovieSystem* system = InterfaceMovieSystem::Get();
    return system ? system->Loader() : nullptr;
}

InterfaceRenderManager* InterfaceMovieManager::RenderManager() const
{
    InterfaceMovieSystem* system = InterfaceMovieSystem::Get();
    return system ? system->RenderManager() : nullptr;
}

// Answers the applied size, not a pending one. Zero or negative sizes and a missing window manager
// give 0; a plain cast would turn -1 into 4294967295.
void InterfaceMovieManager::GetScreenSize(uint32_t& width, uint32_t& height)
{
    width = m_windows && m_windows->ScreenWidth() > 0 ? uint32_t(m_windows->ScreenWidth()) : 0;
    height = m_windows && m_windows->ScreenHeight() > 0 ? uint32_t(m_windows->ScreenHeight()) : 0;
}

void* InterfaceMovieManager::GetPlatformWindow()
{
    fWindow* window = fWindowSystem::GetMainWindow();
    return window ? window->handle : nullptr;
}

UIService* InterfaceMovieManager::FindService(const SymbolHandle& name)
{
    UIService* const* service = m_services.FindValue(name);
    return service ? *service : nullptr;
}

void InterfaceMovieManager::CommitSharedObjects()
{
    if (m_sharedObjects)
        m_sharedObjects->CommitChanges();
}

void InterfaceMovieManager::ReleaseFonts()
{
    if (InterfaceMovieSystem* system = InterfaceMovieSystem::Get())
        system->ReleaseFontLibraries();
}

void InterfaceMovieManager::LoadFontGroups()
{
    if (InterfaceMovieSystem* system = InterfaceMovieSystem::Get())
        system->LoadFontGroupsOnce(m_context);
}

// Makes a movie from an already loaded definition and enters it in the open set, where it stays
// until ReleaseMovie or CloseAllMovies takes it out. Null comes back for a null name, a missing
// context, an unloaded definition or a failed allocation.
UIMovie* InterfaceMovieManager::CreateMovie(SymbolHandle&& name)
{
    const SymbolHandle held = static_cast<SymbolHandle&&>(name);
    if (held.IsNull() || !m_context)
        return nullptr;
    // The resource key is the name, a colon and the extension: "Hud" becomes "Hud:" followed by
    // kUIMovieDefinitionExtension.
    const std::string key = std::string(held.GetText()) + ":" + kUIMovieDefinitionExtension;
    ResourceReference ref(fStringA(key.c_str()), m_context);
    const auto* record = static_cast<const UIMovieDefinitionRecord*>(ref.Data());
    // The interface system loads its definitions before it makes movies: one not loaded makes none.
    if (!record)
        return nullptr;
    auto* movie = new (std::nothrow) UIMovie(this, record, GetCreationValue(record->groupText));
    if (!movie)
        return nullptr;
    fScopedLock lock(m_openLock);
    m_open.Insert(movie);
    return movie;
}

// Ends the caller's use of a movie. One that is neither loaded nor loading is deleted at once; any
// other moves to the closing set, where UpdateClosingMovies steps it each frame until it can be
// deleted.
void InterfaceMovieManager::ReleaseMovie(UIMovie* movie)
{
    if (!movie)
        return;
    // A movie given up while still open never closed: the services that remember it (its hot keys'
    // callbacks hold values of its kit) forget it now, as a close would have told them.
    if (movie->Opened())
        if (UICloseHook* hook = GetCloseHook())
            hook->Notify(movie);
    {
        // Leaving the open set comes before deletion or abandonment, so a frame walk that takes
        // the lock afterwards can no longer reach the movie.
        fScopedLock lock(m_openLock);
        m_open.EraseKey(movie);
    }
    if (!movie->Loaded() && !movie->Loading())
    {
        // A collection task may still be using this movie and the task record inside it, so
        // deletion has to wait for it.
        WaitForCollection();
        delete movie;
        return;
    }
    // Out of the open set nothing can open it again: its close step unloads it.
    movie->Abandon();
    fScopedLock lock(m_closingLock);
    m_closing.Insert(movie);
}

// Does for every open movie what ReleaseMovie does for one, but waits for the collection once at
// the start.
void InterfaceMovieManager::CloseAllMovies()
{
    WaitForCollection();
    if (UICloseHook* hook = GetCloseHook())
    {
        // The opened movies are copied out under the lock and notified after it is released, so
        // the hook does not run with the set locked.
        fArray<UIMovie*> opened;
        {
            fScopedLock lock(m_openLock);
            for (auto& entry : m_open)
                if (entry.key->Opened())
                    opened.PushBack(entry.key);
        }
        for (UIMovie* movie : opened)
            hook->Notify(movie);
    }
    fScopedLock lock(m_openLock);
    for (auto& entry : m_open)
    {
        UIMovie* movie = entry.key;
        if (movie->Loaded() || movie->Loading())
        {
            movie->Abandon();
            // Where this class holds both locks together, the open set's is taken first. Keep that
            // order: the reverse on another thread could deadlock with this one.
            fScopedLock closing(m_closingLock);
            m_closing.Insert(movie);
        }
        else
        {
            delete movie;
        }
    }
    // Until this point the set still holds pointers to movies deleted above; the lock is held
    // throughout, so no other holder of it sees them.
    m_open.Clear();
}

// True for every movie whose Unloaded() is false, and also for a loaded movie that is not active.
// A movie that is loaded, active and answers true to Unloaded() is left alone.
bool InterfaceMovieManager::NeedsCloseStep(const UIMovie* movie)
{
    return (movie->Loaded() && !movie->Active()) || !movie->Unloaded();
}

// One frame of work, in a fixed order: the new size is applied before input goes out, close steps
// run before the movies advance, and the collection is started last so that it runs after this
// frame's changes to the movies.
void InterfaceMovieManager::Update(float seconds)
{
    ++m_frames;
    // A collection still running from the last frame would race the close steps and destruction.
    WaitForCollection();
    ApplyScreenSize();
    Dispatch(MouseDispatcher(), 0, false);
    Dispatch(KeyDispatcher(), 1, false);
    Dispatch(TextEntryDispatcher(), 3, true);
    RunCloseSteps();
    AdvanceMovies(seconds);
    UpdateClosingMovies(seconds);
    ScheduleCollection();
}

void InterfaceMovieManager::SetPendingScreenSize(uint32_t width, uint32_t height)
{
    if (m_windows)
        m_windows->SetScreenSize(int32_t(width), int32_t(height));
}

// Makes the pending size current and hands it to the open movies, but only when it differs from
// the old one. Movies that render to a texture keep their own viewport.
void InterfaceMovieManager::ApplyScreenSize()
{
    if (!m_windows)
        return;
    const int32_t oldWidth = m_windows->ScreenWidth(), oldHeight = m_windows->ScreenHeight();
    m_windows->ApplyScreenSize();
    const int32_t width = m_windows->ScreenWidth(), height = m_windows->ScreenHeight();
    if (width == oldWidth && height == oldHeight)
        return;
    fScopedLock lock(m_openLock);
    for (auto& entry : m_open)
    {
        UIMovie* movie = entry.key;
        if (!movie->OptionSet(UIMovieDefinitionRecord::kRenderToTexture))
            movie->SetViewport(uint32_t(width > 0 ? width : 0), uint32_t(height > 0 ? height : 0));
    }
}

// Offers each ready open movie to the dispatcher if it takes that kind of input. The flag picks
// the test: 0 asks TakesMouse, 1 asks NeedsTouch, and any other value, such as the 3 Update
// passes, asks TakesTextEntry.
void InterfaceMovieManager::Dispatch(UIMovieDispatcher* dispatcher, uint32_t flag, bool begin)
{
    if (!dispatcher)
        return;
    fScopedLock lock(m_openLock);
    // Begin runs even when no movie takes the input, so the dispatcher hears of the new round with
    // an empty set too.
    if (begin)
        dispatcher->Begin();
    for (auto& entry : m_open)
    {
        UIMovie* movie = entry.key;
        const bool takes = flag == 0 ? movie->TakesMouse() : flag == 1 ? movie->NeedsTouch() : movie->TakesTextEntry();
        if (movie->Ready() && takes)
            dispatcher->Dispatch(movie);
    }
}

void InterfaceMovieManager::RunCloseSteps()
{
    fScopedLock lock(m_openLock);
    for (auto& entry : m_open)
    {
        UIMovie* movie = entry.key;
        if (NeedsCloseStep(movie))
            movie->CloseStep();
    }
}

// Advances all open movies as one task batch and returns when the batch is done. Shared object
// changes are committed first, on the calling thread, before any advance task runs.
void InterfaceMovieManager::AdvanceMovies(float seconds)
{
    CommitSharedObjects();
    fArray<TaskRecord> records;
    fArray<AdvancePair> pairs;
    {
        fScopedLock lock(m_openLock);
        const uint64_t n = m_open.Size();
        // An empty set has to leave here, since records[0] below needs at least one element.
        if (n == 0)
            return;
        // If room for either array cannot be had, the open movies are not advanced this frame.
        if (!records.Reserve(n) || !pairs.Reserve(n))
            return;
        for (auto& entry : m_open)
        {
            UIMovie* movie = entry.key;
            // Bridges are updated here one after another, before the parallel part. Suspended
            // movies miss only this update: a pair and a task are still made for them.
            if (!movie->Suspended() && movie->Loaded() && movie->Instance())
                movie->Bridges().Update(seconds);
            pairs.PushBack(AdvancePair{movie, seconds});
        }
        for (uint64_t i = 0; i < n; ++i)
        {
            TaskRecord record;
            record.function = &UIMovie::AdvanceTask;
            // Each task keeps a pointer into pairs, so all pairs are in place before the first
            // address is taken. With three movies, records 0 to 2 point to pairs 0 to 2, and
            // growing pairs after this would leave them dangling.
            record.userData = &pairs[i];
            record.name = kAdvanceTaskName;
            records.PushBack(record);
        }
    }
    // The open lock has been released by now, so a task that enters a locking method of the
    // manager is not blocked by this waiting thread. The arrays are locals, which works only
    // because the call waits for the whole batch.
    TaskScheduler::RunBatchAndWait(&records[0], uint32_t(records.Count()));
}

// Carries released movies to their end. They advance one at a time on the calling thread, outside
// the batch the open movies use.
void InterfaceMovieManager::UpdateClosingMovies(float seconds)
{
    fScopedLock lock(m_closingLock);
    for (auto* node = m_closing.Begin(); node != m_closing.End();)
    {
        UIMovie* movie = node->key;
        // The state is read before the step, so a movie that finishes unloading during this pass
        // is deleted on the next one.
        if (movie->Loaded() || movie->Loading())
        {
            if (NeedsCloseStep(movie))
                movie->CloseStep();
            movie->Advance(seconds);
            node = m_closing.Next(node);
        }
        else
        {
            delete movie;
            // Erase answers the following node, so the walk goes on without touching the removed
            // one.
            node = m_closing.Erase(node);
        }
    }
}

// Starts at most one collection task per call, for a loaded open movie that has counted at least
// kCollectionFrames frames. The task outlives this call, so code that deletes or steps movies
// calls WaitForCollection first.
void InterfaceMovieManager::ScheduleCollection()
{
    UIMovie* chosen = nullptr;
    {
        fScopedLock lock(m_openLock);
        for (auto& entry : m_open)
        {
            UIMovie* movie = entry.key;
            // Counted for every open movie, loaded or not, so the call must stay ahead of the
            // test.
            const uint32_t frames = movie->CountFrame();
            if (movie->Loaded() && frames >= kCollectionFrames)
                chosen = movie;
        }
    }
    if (!chosen)
        return;
    // The record lives in the movie, not on the stack, because Schedule returns without waiting
    // for the task.
    TaskRecord& record = chosen->CollectionRecord();
    record = TaskRecord();
    record.function = &UIMovie::CollectTask;
    record.userData = chosen;
    record.name = kCollectionTaskName;
    TaskScheduler::Schedule(&record, &m_collectionCounter);
}

// Returns at once when the counter is zero; otherwise blocks until the scheduled collection has
// finished.
void InterfaceMovieManager::WaitForCollection()
{
    if (m_collectionCounter.Get() != 0)
        TaskScheduler::WaitForCounter(&m_collectionCounter);
}

// Closing movies are prepared along with the open ones, as BeginRender captures both sets.
void InterfaceMovieManager::PrepareRender()
{
    WaitForCollection();
    fScopedLock lock(m_openLock);
    for (auto& entry : m_open)
        entry.key->PrepareCapture();
    fScopedLock closing(m_closingLock);
    for (auto& entry : m_closing)
        entry.key->PrepareCapture();
}

// Opens the render bracket that EndRender closes: the HAL's frame begins, the context is marked as
// rendering, and then every movie's snapshot is captured. Without a system or context the
// snapshots are still taken.
void InterfaceMovieManager::BeginRender()
{
    InterfaceMovieSystem* system = InterfaceMovieSystem::Get();
    InterfaceRenderContext* context = system ? system->RenderContext() : nullptr;
    if (context && context->HAL())
        context->HAL()->BeginFrame();
    if (context)
        context->SetRendering(true);
    WaitForCollection();
    // The sets' locks keep a movie that a script releases meanwhile alive until its snapshot is
    // taken; each snapshot is taken under its instance's lock.
    fScopedLock lock(m_openLock);
    for (auto& entry : m_open)
        entry.key->CaptureSnapshot();
    fScopedLock closing(m_closingLock);
    for (auto& entry : m_closing)
        entry.key->CaptureSnapshot();
}

// Mirrors BeginRender: the HAL's frame ends before the rendering mark is taken off.
void InterfaceMovieManager::EndRender()
{
    WaitForCollection();
    InterfaceMovieSystem* system = InterfaceMovieSystem::Get();
    InterfaceRenderContext* context = system ? system->RenderContext() : nullptr;
    if (context && context->HAL())
        context->HAL()->EndFrame();
    if (context)
        context->SetRendering(false);
}

// Answers the opened movie with the smallest Depth() among those that take mouse or touch and are
// hit at the point, or null. Movies in the closing set are not considered.
UIMovie* InterfaceMovieManager::HitTest(float x, float y)
{
    fScopedLock lock(m_openLock);
    WaitForCollection();
    UIMovie* taken = nullptr;
    for (auto& entry : m_open)
    {
        UIMovie* movie = entry.key;
        if (!movie->Opened() || !(movie->TakesMouse() || movie->NeedsTouch()) || !movie->HitTest(x, y))
            continue;
        // The strict comparison keeps the first of equals: with depths 5, 2 and 2 in walk order,
        // the second movie is the result.
        if (!taken || movie->Depth() < taken->Depth())
            taken = movie;
    }
    return taken;
}

// Searches the open movies, then the closing ones.
UIMovie* InterfaceMovieManager::FindMovieByInstance(const MovieInstance* instance)
{
    // A movie without an instance answers null, so a null argument would otherwise match it.
    if (!instance)
        return nullptr;
    for (auto& entry : m_open)
    {
        UIMovie* movie = entry.key;
        if (movie->Instance() == instance)
            return movie;
    }
    for (auto& entry : m_closing)
    {
        UIMovie* movie = entry.key;
        if (movie->Instance() == instance)
            return movie;
    }
    return nullptr;
}

UIMovie* InterfaceMovieManager::FindMovieByKit(const uikit::Movie* kit)
{
    if (!kit)
        return nullptr;
    for (auto& entry : m_open)
    {
        UIMovie* movie = entry.key;
        if (movie->Instance() && movie->Instance()->Kit() == kit)
            return movie;
    }
    for (auto& entry : m_closing)
    {
        UIMovie* movie = entry.key;
        if (movie->Instance() && movie->Instance()->Kit() == kit)
            return movie;
    }
    return nullptr;
}

// Registers the bridges of the movie that owns this kit movie, whether it is open or closing. Each
// set is searched under its own lock, and the two locks are not held together.
void InterfaceMovieManager::OnKitMovieReady(uikit::Movie* kit)
{
    UIMovie* found = nullptr;
    {
        fScopedLock lock(m_openLock);
        for (auto& entry : m_open)
        {
            UIMovie* movie = entry.key;
            if (movie->Instance() && movie->Instance()->Kit() == kit)
            {
                found = movie;
                break;
            }
        }
    }
    if (!found)
    {
        fScopedLock lock(m_closingLock);
        for (auto& entry : m_closing)
        {
            UIMovie* movie = entry.key;
            if (movie->Instance() && movie->Instance()->Kit() == kit)
            {
                found = movie;
                break;
            }
        }
    }
    // Runs after both locks are released, so registration does not hold up the sets. Once all
    // bridges are registered, further calls for the same kit movie do nothing.
    if (found && found->Loaded() && !found->Bridges().AllRegistered())
    {
        found->Bridges().RegisterPending();
        found->Bridges().RegisterExtras();
    }
}

// Routes a movie's data request to the provider registered under the name. With no provider, out
// is left untouched, so the caller must have given it a usable value beforehand.
void InterfaceMovieManager::DispatchData(UIMovie* movie, const SymbolHandle& name, int64_t index, uikit::Value* out)
{
    if (UIDataProvider* const* provider = m_dataProviders.FindValue(name); provider && *provider)
        (*provider)->GetData(movie, name, index, out);
}

// Works like DispatchData: an action nobody registered is dropped silently and result stays as the
// caller set it.
void InterfaceMovieManager::DispatchAction(UIMovie* movie, const SymbolHandle& name, const UIDataValueRef& args,
                                           uikit::Value* result)
{
    if (UIActionHandler* const* handler = m_actionHandlers.FindValue(name); handler && *handler)
        (*handler)->DoAction(movie, name, args, result);
}

// Null removes the name and a second provider under the same name replaces the first. The map
// keeps a plain pointer, so a provider must be unregistered before it is destroyed. The other
// Register methods follow the same pattern.
void InterfaceMovieManager::RegisterDataProvider(const SymbolHandle& name, UIDataProvider* provider)
{
    if (provider)
        m_dataProviders.FindOrAdd(name) = provider;
    else
        m_dataProviders.EraseKey(name);
}

void InterfaceMovieManager::RegisterActionHandler(const SymbolHandle& name, UIActionHandler* handler)
{
    if (handler)
        m_actionHandlers.FindOrAdd(name) = handler;
    else
        m_actionHandlers.EraseKey(name);
}

void InterfaceMovieManager::RegisterService(const SymbolHandle& name, UIService* service)
{
    if (service)
        m_services.FindOrAdd(name) = service;
    else
        m_services.EraseKey(name);
}

void InterfaceMovieManager::RegisterEventHandler(const SymbolHandle& name, UIGameEventHandler* handler)
{
    if (handler)
        m_eventHandlers.FindOrAdd(name) = handler;
    else
        m_eventHandlers.EraseKey(name);
}

// The lookup yields a pointer to the stored pointer, null for an unknown name, hence the test
// before reading through it.
UIGameEventHandler* InterfaceMovieManager::FindEventHandler(const SymbolHandle& name)
{
    UIGameEventHandler** handler = m_eventHandlers.FindValue(name);
    return handler ? *handler : nullptr;
}

// Replaces the render targets with a set made for the new device; the old set is destroyed first.
void InterfaceMovieManager::SetRenderTargetDevice(UIRenderTargetDevice* device)
{
    delete m_renderTargets;
    m_renderTargets = new (std::nothrow) UIRenderTargets(device, RenderManager());
    // Passed on even when the allocation failed: null then replaces the interface's pointer to the
    // deleted set.
    if (m_gameInterface)
        m_gameInterface->SetRenderTargets(m_renderTargets);
}

// Counts every movie in the open set, including those created but not yet opened.
uint32_t InterfaceMovieManager::OpenCount()
{
    fScopedLock lock(m_openLock);
    return uint32_t(m_open.Size());
}

uint32_t InterfaceMovieManager::ClosingCount()
{
    fScopedLock lock(m_closingLock);
    return uint32_t(m_closing.Size());
}
}  // namespace movies
