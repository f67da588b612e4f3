// The application's one interface object: the interface movie manager plus what the game needs
// around the movies: the cursor manager's binding for movies, the movies' resource packages, the
// interface script context (string tokens and the interface's script types), movie wrappers for
// scripts, and the movies' sound events posted to the current world.
// Made by the game before its scripts start, its Init once before the first frame, Frame every
// frame, and destroyed with its movies before the movie system goes. Game thread.
#pragma once

#include "interface/movies/DisplayChangeListener.h"
#include "interface/movies/InterfaceMovieManager.h"
#include "interface/movies/InterfaceSystemFace.h"
#include "interface/ui/UIHandlerList.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <atomic>
#include <cstdint>

class ControlContextFactory;
class InputSystem;
class PauseManager;
class ResourceProvider;
class World;

namespace ui
{
class UIMouseInput;
}

namespace Resource
{
class ContentPackManager;
}

namespace Kestro::UserInterface
{
class ContentPackStreams;
class CursorManager;
class CursorManagerBindingFactory;
class LuaUIWrapper;
class UIKeyboardClaim;
class UIKeyListeners;
class UIDebugScreen;
class UIResourcePackages;
class UIScriptContext;
class UISoftKeyboard;
class UIWorldManagerFactory;
class UISoftKeyboardDevice;
class UITextVerifier;
struct UILanguageFontData;

// Where the interface posts a movie's sound events: the current world, or none.
class UISoundTarget
{
public:
    virtual ~UISoundTarget() = default;
    virtual World* CurrentWorld() = 0;
};

class UserInterface final : public movies::InterfaceMovieManager,
                            private movies::UIResourceProvider,
                            private movies::UICloseHook,
                            private movies::UIDataProvider,
                            public movies::DisplayChangeListener
{
public:
    struct Params
    {
        ResourceProvider* context = nullptr;
        PauseManager* pauses = nullptr;
        CursorManager* cursors = nullptr;
        Resource::ContentPackManager* packs = nullptr;
        UISoundTarget* sounds = nullptr;
        const UILanguageFontData* languageFonts = nullptr;
        uint32_t language = 0;
        uint32_t screenWidth = 0, screenHeight = 0;
        // The input system gives the mouse input, the keyboard claim's text keys and the hot keys
        // their contexts (none: the movies take no input). The on-screen keyboard (none: its
        // events go unhandled) and the text verifier (none: every text is accepted) are not owned.
        InputSystem* input = nullptr;
        UISoftKeyboardDevice* softKeyboard = nullptr;
        UITextVerifier* verifier = nullptr;
    };
    // Null when the movie system is not up.
    static UserInterface* Create(const Params& params);
    ~UserInterface() override;

    // Once: the font groups (once per process), the script context with its string tokens and
    // script types, the resource packages.
    void Init();
    // The soft keyboard, the mouse, the packages' slots and the hot keys, then the movies' frame
    // work and their loading steps; the render thread runs the render bracket (BeginRender, EndRender).
    void Frame(float seconds);
    // The mouse for the movies through the input system's pointer (which outlives this object):
    // the pointer is claimed over them and their buttons take its clicks. Once; null leaves the
    // movies without the mouse.
    void AttachMouse(InputSystem* input);
    movies::UIMovieDispatcher* MouseDispatcher() override;

    // The quit's close of every movie: the wrappers scripts hold keep none of them.
    void CloseMovies();

    // A wrapper around a new movie of the name, known to the current interface manager.
    LuaUIWrapper* CreateMovieWrapper(const SymbolHandle& name);
    // The wrapper gives its movie back.
    void ReleaseWrapperMovie(LuaUIWrapper* wrapper, movies::UIMovie* movie);

    // Render thread, once while the start-up content loads: the movies follow the display's size
    // from now on, its current size at once. UnloadContent (render thread, at shutdown) stops
    // following it; so does destruction when UnloadContent did not run. The display outlives both.
    void AttachRenderer(movies::DisplayChangeSource* display);
    void UnloadContent();
    // The display's new size (any thread): the windows and every movie that does not draw into a
    // texture of its own take it at the next frame; "ScreenHeight" answers it from now on.
    void OnDisplayResized(uint32_t width, uint32_t height) override;

    // The movie manager's face.
    movies::UIResourceProvider* GetResourceProvider() override { return this; }
    // A closing movie and one that gave up touch input: the services that remember movies forget
    // it, then the handler list's broadcast reaches it.
    movies::UICloseHook* GetCloseHook() override { return this; }
    UIHandlerList& GetHandlerList() { return m_handlers; }
    // From Init on.
    UIDebugScreen* DebugPageScreen() const { return m_debugScreen; }
    void GetScreenSize(uint32_t& width, uint32_t& height) override;
    void PlaySound(const SymbolHandle& name, UIDataValueRef data) override;
    movies::UIMovieDispatcher* TextEntryDispatcher() override;

    // True when the pause manager's time scale for the level is exactly 0.
    bool IsPaused(uint32_t level) const;
    // 0 for a null name.
    uint32_t GetPauseLevel(const char* name) const;

    ResourceProvider* TextContext() const { return m_textContext; }
    UIResourcePackages* Packages() const { return m_packages; }
    UIScriptContext* ScriptContext() const { return m_scriptContext; }
    CursorManager* Cursors() const { return m_cursors; }
    // The input system's context factory, or null.
    ControlContextFactory* ContextFactory() const;
    ui::UIMouseInput* MouseInput() const { return m_mouse; }
    UIKeyboardClaim* KeyboardClaim() const { return m_keyboardClaim; }
    UIKeyListeners* KeyListeners() const { return m_keyListeners; }
    UISoftKeyboard* SoftKeyboard() const { return m_softKeyboard; }
    uint32_t WrapperCount() const { return uint32_t(m_wrappers.Size()); }
    // Any thread: whether the wrapper is live and its movie was advancing at the last frame's end
    // (loaded, not suspended, advanced); its movie then.
    bool WrapperAdvancing(LuaUIWrapper* wrapper, movies::UIMovie*& movie);
    // The worlds' interface managers' factory, installed from Init until this object goes.
    UIWorldManagerFactory* WorldManagers() const { return m_worldManagers; }
    // Wrappers made and given back since Init, by movie name.
    const fTreeMap<SymbolHandle, uint32_t>& WrappersMade() const { return m_wrappersMade; }
    const fTreeMap<SymbolHandle, uint32_t>& WrappersReleased() const { return m_wrappersReleased; }
    uint64_t SoundsPosted() const { return m_soundsPosted; }
    uint64_t SoundsDropped() const { return m_soundsDropped; }
    template <class F>
    void ForEachWrapper(F&& f) const
    {
        for (auto& entry : m_wrappers)
            f(entry.key);
    }

private:
    explicit UserInterface(const Params& params);
    // A name is loaded when the content holds a texture of it; the others are packages.
    void Load(movies::UIMovie* movie, const SymbolHandle& name, bool flag) override;
    void Release(movies::UIMovie* movie, const SymbolHandle& name) override;
    bool IsLoaded(const SymbolHandle& name) override;
    bool IsMovieReady(movies::UIMovie* movie) override;
    bool InContent(const SymbolHandle& name) const;
    // A movie closes: the services that remember movies forget it.
    void Notify(movies::UIMovie* movie) override;
    // "ScreenHeight": the screen's height in pixels, as a Number (windows sit on the bottom edge).
    void GetData(movies::UIMovie* movie, const SymbolHandle& name, int64_t index, uikit::Value* out) override;

    Params m_params;
    // Width in the high half, height in the low; 0 until a size is known.
    std::atomic<uint64_t> m_screenSize{0};
    movies::DisplayChangeSource* m_display = nullptr;
    ResourceProvider* m_textContext;
    PauseManager* m_pauses;
    CursorManager* m_cursors;
    CursorManagerBindingFactory* m_cursorBinding = nullptr;
    UISoftKeyboard* m_softKeyboard = nullptr;
    ui::UIMouseInput* m_mouse = nullptr;
    UIKeyboardClaim* m_keyboardClaim = nullptr;
    UIKeyListeners* m_keyListeners = nullptr;
    ContentPackStreams* m_streams = nullptr;
    UIResourcePackages* m_packages = nullptr;
    UIScriptContext* m_scriptContext = nullptr;
    UIHandlerList m_handlers;
    UIDebugScreen* m_debugScreen = nullptr;
    fTreeSet<LuaUIWrapper*> m_wrappers;
    // The wrappers whose movies advance, as the last frame left them; with the set, guarded by
    // the lock against the worlds' tasks (the set changes on the game thread only).
    fTreeMap<LuaUIWrapper*, movies::UIMovie*> m_advancing;
    fCriticalSection m_wrapperLock;
    UIWorldManagerFactory* m_worldManagers = nullptr;
    fTreeMap<SymbolHandle, uint32_t> m_wrappersMade, m_wrappersReleased;
    bool m_initialised = false;
    uint64_t m_soundsPosted = 0, m_soundsDropped = 0;
};
}  // namespace Kestro::UserInterface
