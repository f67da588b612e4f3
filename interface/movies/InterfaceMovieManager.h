// The movie manager, the base of the interface system: it owns every interface movie in an open
// set and a closing set (both by address), runs their frame work (input passes, close steps, one
// advance task per movie on the workers, the closing movies, at most one collection task a frame),
// brackets rendering, answers hit tests, and holds the game interface, the movies' render targets
// and the names under which the UI layer's data providers, action handlers and services are found.
// The virtual operations are the interface system's face: the base answers as if the UI layer had
// nothing to offer.
// Threads: the frame work, creation, release and hit tests on the main queue's fibers; advance
// tasks on the workers (never under the open lock); the collection task on a worker while the
// frame goes on, waited for by the render bracket and hit tests. The open lock is taken before the
// closing lock.
#pragma once

#include "interface/movies/UIDataValue.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "kestro/src/core/tasks/TaskTypes.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstdint>

class ResourceContext;
class ResourceProvider;

namespace uikit
{
class Movie;
class Value;
}  // namespace uikit

namespace movies
{
class InterfaceRenderManager;
class MovieInstance;
class MovieLoader;
class UIActionHandler;
class UICloseHook;
class UIDataProvider;
class UIGameEventHandler;
class UIGameInterface;
class UIMovie;
class UIMovieDispatcher;
class UIRenderTargetDevice;
class UIRenderTargets;
class UIResourceProvider;
class UIService;
class UISharedObjectStore;
class UIWindowManager;

class InterfaceMovieManager
{
public:
    struct AdvancePair
    {
        UIMovie* movie;
        float seconds;
    };
    static constexpr const char* kAdvanceTaskName = "InterfaceMovieAdvanceTask";
    static constexpr const char* kCollectionTaskName = "InterfaceMovieGCTask";
    static constexpr uint32_t kCollectionFrames = 30;

    // Movie definitions are resolved in a one-slot context over the given one. The movie system
    // must exist (its loader and render manager serve the movies).
    explicit InterfaceMovieManager(ResourceProvider* context);
    virtual ~InterfaceMovieManager();
    InterfaceMovieManager(const InterfaceMovieManager&) = delete;
    InterfaceMovieManager& operator=(const InterfaceMovieManager&) = delete;

    // The interface system's face.
    virtual uint32_t GetCreationValue(const char* groupText) { return 0; }
    // Exactly 0 suspends the movies of the group.
    virtual float GetGroupFactor(uint32_t creationValue) { return 1.0f; }
    virtual UIResourceProvider* GetResourceProvider() { return nullptr; }
    // The screen size the window manager holds.
    virtual void GetScreenSize(uint32_t& width, uint32_t& height);
    // The platform window the interface shows in (the cursor is read over its client area); the
    // application's main window unless the interface system says otherwise.
    virtual void* GetPlatformWindow();
    virtual UICloseHook* GetCloseHook() { return nullptr; }
    // Consumes the array reference.
    virtual void PlaySound(const SymbolHandle& name, UIDataValueRef data) {}
    virtual UIMovieDispatcher* MouseDispatcher() { return nullptr; }
    virtual UIMovieDispatcher* KeyDispatcher() { return nullptr; }
    virtual UIMovieDispatcher* TextEntryDispatcher() { return nullptr; }
    // Whether the input devices have a text-entry target ("HasTextEntry").
    virtual bool HasTextEntryTarget() { return false; }
    // The shared-object store's pending changes, committed before the movies advance.
    virtual void CommitSharedObjects();
    virtual UIService* FindService(const SymbolHandle& name);
    // The render bracket, on the render thread around the frame that draws the movies: the kit's
    // render frame begins and every open and closing movie takes its render snapshot; then the
    // frame ends. Game-side code may call into the movies meanwhile.
    virtual void BeginRender();
    virtual void EndRender();
    virtual void ReleaseFonts();

    // Null when the name's "UIMovieDefinition" is not loaded. The name handle is consumed.
    UIMovie* CreateMovie(SymbolHandle&& name);
    void ReleaseMovie(UIMovie* movie);
    void CloseAllMovies();
    void Update(float seconds);
    // Game side, after Update and before the render bracket: the movies' loading steps.
    void PrepareRender();
    // The opened movie taking mouse or keys under (x, y) (0..1) with the smallest depth.
    UIMovie* HitTest(float x, float y);
    UIMovie* FindMovieByInstance(const MovieInstance* instance);
    UIMovie* FindMovieByKit(const uikit::Movie* kit);
    // A movie's script called the game: its pending bridges try to register.
    void OnKitMovieReady(uikit::Movie* kit);
    // The font groups of the content, once per process.
    void LoadFontGroups();

    // "GetData" and "DoAction": nothing happens for a name without a provider or handler.
    void DispatchData(UIMovie* movie, const SymbolHandle& name, int64_t index, uikit::Value* out);
    void DispatchAction(UIMovie* movie, const SymbolHandle& name, const UIDataValueRef& args, uikit::Value* result);
    // Null unregisters.
    void RegisterDataProvider(const SymbolHandle& name, UIDataProvider* provider);
    void RegisterActionHandler(const SymbolHandle& name, UIActionHandler* handler);
    void RegisterService(const SymbolHandle& name, UIService* service);
    // The interface event router: a movie event of a name with a handler goes to that handler
    // rather than the movie's own sink. Null unregisters.
    void RegisterEventHandler(const SymbolHandle& name, UIGameEventHandler* handler);
    UIGameEventHandler* FindEventHandler(const SymbolHandle& name);

    // The window manager's pending screen size, applied at the next update to the windows and to
    // every movie that does not draw into a texture of its own.
    void SetPendingScreenSize(uint32_t width, uint32_t height);
    // The render targets, made once the render side gives its device.
    void SetRenderTargetDevice(UIRenderTargetDevice* device);
    UIRenderTargets* RenderTargets() const { return m_renderTargets; }

    UIGameInterface* GameInterface() const { return m_gameInterface; }
    // The manager's shared objects: made with it and destroyed with it (null only when out of
    // memory).
    UISharedObjectStore* SharedObjects() const { return m_sharedObjects; }
    // The window manager, made and destroyed with the manager (null only when out of memory).
    UIWindowManager* Windows() const { return m_windows; }
    MovieLoader* Loader() const;
    InterfaceRenderManager* RenderManager() const;
    ResourceContext* Context() const { return m_context; }
    uint32_t OpenCount();
    uint32_t ClosingCount();
    bool CollectionInFlight() const { return m_collectionCounter.Get() != 0; }
    uint64_t FramesUpdated() const { return m_frames; }

private:
    void ApplyScreenSize();
    void Dispatch(UIMovieDispatcher* dispatcher, uint32_t flag, bool begin);
    void RunCloseSteps();
    void AdvanceMovies(float seconds);
    void UpdateClosingMovies(float seconds);
    void ScheduleCollection();
    void WaitForCollection();
    static bool NeedsCloseStep(const UIMovie* movie);

    fTreeSet<UIMovie*> m_open;
    fCriticalSection m_openLock;
    fTreeSet<UIMovie*> m_closing;
    fCriticalSection m_closingLock;
    TaskCounter m_collectionCounter;
    UIGameInterface* m_gameInterface = nullptr;
    UISharedObjectStore* m_sharedObjects = nullptr;
    UIWindowManager* m_windows = nullptr;
    UIDataProvider* m_queries = nullptr;
    ResourceContext* m_context = nullptr;
    UIRenderTargets* m_renderTargets = nullptr;
    fTreeMap<SymbolHandle, UIDataProvider*> m_dataProviders;
    fTreeMap<SymbolHandle, UIActionHandler*> m_actionHandlers;
    fTreeMap<SymbolHandle, UIService*> m_services;
    fTreeMap<SymbolHandle, UIGameEventHandler*> m_eventHandlers;
    uint64_t m_frames = 0;
};
}  // namespace movies
