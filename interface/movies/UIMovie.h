// One interface movie of the game, made by the movie manager from its definition record. The
// manager drives it every frame: the capture step requests its preloads and loads the kit movie
// once it is active, the advance step (a task per movie) advances the kit movie and delivers the
// queued messages once the script is ready for them, the close step unloads it over one or more
// frames, and the collection step collects its garbage. The UI layer opens and closes it, queues
// messages and closure calls, and forwards pointer and key input.
// Every kit call goes through the movie instance (its lock, the calling thread on its heap). The
// pending viewport has a lock of its own, since the UI layer sets it from elsewhere.
#pragma once

#include "interface/movies/UIDataValue.h"
#include "interface/movies/UIScriptBridgeRegistry.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "kestro/src/core/tasks/TaskTypes.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <atomic>
#include <cstdint>

namespace movies
{
class InterfaceMovieManager;
class MovieDefinition;
class MovieInstance;
class UIGameEventHandler;
class UIMovieMessage;
struct UIMovieDefinitionRecord;

class UIMovie
{
public:
    static constexpr uint32_t kQueueWarning = 30;

    // A null record gives a movie without name lists, options or preloads, which never loads.
    UIMovie(InterfaceMovieManager* manager, const UIMovieDefinitionRecord* record, uint32_t creationValue);
    ~UIMovie();
    UIMovie(const UIMovie&) = delete;
    UIMovie& operator=(const UIMovie&) = delete;

    // False when opened already; else opened and active, and "Open" is queued (its answer).
    bool Open();
    // False (the data released) when not opened; else the close hook hears of it, "Close" with the
    // data is queued (its answer) and the movie is no longer opened.
    bool Close(UIDataValueRef data);
    // Takes the message. False when it was dropped for a closed movie, or when the main queue now
    // holds 30 or more (the message stays queued); see the name lists for the rest.
    bool Enqueue(UIMovieMessage* message);
    void SetViewport(uint32_t width, uint32_t height);
    // To the game event handler when there is one; the data reference goes either way.
    void SendEventToGame(const SymbolHandle& name, UIDataValueRef data);
    // x, y in 0..1 of the screen; false when not loaded.
    bool HitTest(float x, float y);

    struct Pointer
    {
        bool active = false;
        float x = 0.0f, y = 0.0f;
        bool wheel = false;
        float wheelDelta = 0.0f;
        fTreeMap<uint32_t, uint8_t> buttons;  // button index to 0 up or 1 down
    };
    void ForwardPointerInput(Pointer* pointers, uint32_t count, bool positionsValid);
    // {kind, code}: 0 down and up, 1 down, 2 up, 3 a character; other kinds are ignored.
    struct KeyEvent
    {
        uint32_t kind;
        uint32_t code;
    };
    void ForwardKeyInput(const KeyEvent* events, uint32_t count);

    // The manager's steps. Game side, each frame after the advance: a movie left inactive stops
    // drawing into its texture, and a loading movie takes its next loading step.
    void PrepareCapture();
    // Render thread, inside the render bracket: the instance's next render snapshot.
    void CaptureSnapshot();
    static void AdvanceTask(void* pair);
    void Advance(float seconds);
    // True once the movie is unloaded again (nothing left to do).
    bool CloseStep();
    static void CollectTask(void* movie);
    void Collect();

    const SymbolHandle& Name() const { return m_name; }
    uint32_t CreationValue() const { return m_creationValue; }
    int32_t Depth() const { return m_depth.load(std::memory_order_relaxed); }
    // The window manager restacks from any window movie's advance task.
    void SetDepth(int32_t depth) { m_depth.store(depth, std::memory_order_relaxed); }
    bool Opened() const { return m_opened; }
    bool Active() const { return m_active; }
    void SetActive(bool active) { m_active = active; }
    // Released by the manager: no longer opened or active, so its close step unloads it and a
    // load still in flight stops rather than waits.
    void Abandon() { m_opened = false, m_active = false; }
    bool Loaded() const { return m_loaded; }
    bool Loading() const { return m_loading; }
    bool Unloaded() const { return m_unloaded; }
    bool Suspended() const { return m_suspended; }
    bool Advanced() const { return m_advanced; }
    bool Hidden() const { return m_hidden; }
    void SetHidden(bool hidden) { m_hidden = hidden; }
    bool Paused() const { return m_paused; }
    bool RendersToTexture() const { return m_rendersToTexture; }
    // Loaded, not suspended, advanced.
    bool Ready() const { return m_loaded && !m_suspended && m_advanced; }
    bool TakesMouse() const { return m_input[0]; }
    bool NeedsTouch() const { return m_input[1]; }
    void SetNeedsTouch(bool on) { m_input[1] = on; }
    bool TakesTextEntry() const { return m_input[3]; }
    bool OptionSet(uint32_t bit) const { return (m_options & bit) != 0; }
    bool InList(uint32_t list, const SymbolHandle& name) const;
    // The pad controls the definition declares (its third name list), claimed once it loads.
    const fTreeMap<SymbolHandle, uint8_t>& DeclaredControls() const { return m_lists[2]; }
    int16_t InputPriority() const { return m_uiValue; }
    // The definition's preload names (its fifth list, then the prefixed name), in order.
    const fArray<SymbolHandle>& Preloads() const { return m_preloads; }
    uint32_t QueuedCount() const { return uint32_t(m_queue.Count()); }
    MovieInstance* Instance() const { return m_instance; }
    MovieDefinition* Definition() const { return m_definition; }
    UIScriptBridgeRegistry& Bridges() { return m_bridges; }
    InterfaceMovieManager* Manager() const { return m_manager; }
    void SetGameEventHandler(UIGameEventHandler* handler) { m_gameEvents = handler; }
    uint32_t FramesSinceCollection() const { return m_framesSinceCollection; }
    // The manager's count; it returns the new value.
    uint32_t CountFrame() { return ++m_framesSinceCollection; }
    TaskRecord& CollectionRecord() { return m_collectionTask; }
    fStringA NameText() const;

private:
    void LoadKitMovie();
    // The definition is given up: the loader's list drops its reference and so does the movie.
    void ForgetDefinition();
    // The instance out of its render target and the render manager, which destroys it.
    void ReleaseInstance();
    void DestroyQueue(fArray<UIMovieMessage*>& queue);

    InterfaceMovieManager* m_manager;
    SymbolHandle m_name;
    uint32_t m_creationValue;
    std::atomic<int32_t> m_depth{0};
    int16_t m_uiValue = 0;
    float m_scale = 1.0f;
    float m_tolerance = 0.0f;
    uint32_t m_options = 0;
    MovieDefinition* m_definition = nullptr;
    MovieInstance* m_instance = nullptr;
    fArray<UIMovieMessage*> m_queue;
    fArray<UIMovieMessage*> m_secondary;
    fTreeMap<SymbolHandle, uint8_t> m_lists[5];
    fArray<SymbolHandle> m_preloads;  // list 5, in order
    fArray<uint32_t> m_layers;
    bool m_input[4] = {};
    bool m_opened = false;
    bool m_active = false;
    bool m_loaded = false;
    bool m_resourcesRequested = false;
    bool m_unloaded = true;
    bool m_loading = false;
    bool m_hidden = false;
    bool m_paused = false;
    bool m_suspended = false;
    bool m_advanced = false;
    bool m_catchUp = false;
    bool m_rendersToTexture = false;
    bool m_dispatching = false;
    bool m_viewportChanged = false;
    fCriticalSection m_viewportLock;
    uint32_t m_viewportWidth = 0, m_viewportHeight = 0;
    uint32_t m_framesSinceCollection = 0;
    UIScriptBridgeRegistry m_bridges;
    UIGameEventHandler* m_gameEvents = nullptr;
    TaskRecord m_collectionTask;
};
}  // namespace movies
