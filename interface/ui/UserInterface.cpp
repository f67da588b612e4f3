// The interface system object: its start, frame, wrappers and resources.
#include "interface/ui/UserInterface.h"

#include "data/save/UIStringToken.h"
#include "interface/input/InputSystem.h"
#include "interface/kit/KitValue.h"
#include "interface/movies/InterfaceMovieSystem.h"
#include "interface/movies/UIMovie.h"
#include "interface/input/InputSystem.h"
#include "interface/ui/CursorManagerBinding.h"
#include "interface/ui/LuaUIManager.h"
#include "interface/ui/LuaUIWrapper.h"
#include "interface/ui/UIAudioEvent.h"
#include "interface/ui/UIKeyListeners.h"
#include "interface/ui/UIKeyboardClaim.h"
#include "interface/ui/UIDebugScreen.h"
#include "interface/ui/UIMouseInput.h"
#include "interface/ui/UIResourcePackages.h"
#include "interface/ui/UISoftKeyboard.h"
#include "interface/ui/UIStringTokenService.h"
#include "interface/ui/UIWorldManagers.h"
#include "kestro/src/core/entity/PauseManager.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "kestro/src/core/worlds/World.h"
#include "kestro/src/core/worlds/WorldInterfaceManagers.h"

#include <new>

namespace Kestro::UserInterface
{
UserInterface* UserInterface::Create(const Params& params)
{
    if (!movies::InterfaceMovieSystem::Get())
        return nullptr;
    return new (std::nothrow) UserInterface(params);
}

// Each part comes from a non-throwing new and can be null, so later uses test it first. The script
// context, world managers and packages wait for Init.
UserInterface::UserInterface(const Params& params)
    : movies::InterfaceMovieManager(params.context), m_params(params), m_textContext(params.context),
      m_pauses(params.pauses), m_cursors(params.cursors)
{
    m_softKeyboard = new (std::nothrow) UISoftKeyboard(this, params.softKeyboard, params.verifier, params.language);
    if (params.input)
        m_mouse = new (std::nothrow) ui::UIMouseInput(this, &params.input->GetPointer());
    m_keyboardClaim = new (std::nothrow) UIKeyboardClaim(this);
    if (m_cursors)
        m_cursorBinding = new (std::nothrow) CursorManagerBindingFactory(m_cursors, this);
    m_keyListeners = new (std::nothrow) UIKeyListeners(this, ContextFactory());
    // The window manager keeps its windows on this screen from the first frame.
    if (params.screenWidth && params.screenHeight)
        m_screenSize.store(uint64_t(params.screenWidth) << 32 | params.screenHeight, std::memory_order_relaxed);
    // Read back rather than taken from params: with no size given, GetScreenSize falls back to the
    // base manager's. The movies get a pending size only when both sides are non-zero.
    uint32_t width = 0, height = 0;
    GetScreenSize(width, height);
    if (width && height)
        SetPendingScreenSize(width, height);
    RegisterDataProvider(SymbolHandle("ScreenHeight"), this);
}

// Takes things down in dependency order: the display stops calling in first, then the movies close
// while the key listeners, soft keyboard and script context that Notify reaches still exist, then
// the parts go, the packages before the streams they were built on.
UserInterface::~UserInterface()
{
    UnloadContent();
    if (m_worldManagers)
    {
        // Another factory may have been installed since Init; only this object's own is taken out.
        if (GetWorldInterfaceManagerFactory() == m_worldManagers)
            SetWorldInterfaceManagerFactory(nullptr);
        delete m_worldManagers;
        m_worldManagers = nullptr;
    }
    // Scripts may hold wrappers past this object: they keep no movie of it.
    CloseMovies();
    delete m_scriptContext;
    m_scriptContext = nullptr;
    delete m_debugScreen;
    m_debugScreen = nullptr;
    delete m_packages;
    m_packages = nullptr;
    delete m_streams;
    m_streams = nullptr;
    delete m_mouse;
    m_mouse = nullptr;
    delete m_keyboardClaim;
    m_keyboardClaim = nullptr;
    delete m_cursorBinding;
    m_cursorBinding = nullptr;
    RegisterDataProvider(SymbolHandle("ScreenHeight"), nullptr);
    delete m_keyListeners;
    m_keyListeners = nullptr;
    delete m_softKeyboard;
    m_softKeyboard = nullptr;
}

ControlContextFactory* UserInterface::ContextFactory() const
{
    return m_params.input ? &m_params.input->GetContextFactory() : nullptr;
}

// Serves an object made without an input system. The mouse is started here at once, since Init
// starts one only when Params gave a context factory.
void UserInterface::AttachMouse(InputSystem* input)
{
    if (m_mouse || !input)
        return;
    m_mouse = new (std::nothrow) ui::UIMouseInput(this, &input->GetPointer());
    if (m_mouse)
        m_mouse->Start(input->GetContextFactory());
}

movies::UIMovieDispatcher* UserInterface::MouseDispatcher()
{
    return m_mouse;
}

movies::UIMovieDispatcher* UserInterface::TextEntryDispatcher()
{
    return m_keyboardClaim;
}

void UserInterface::Notify(movies::UIMovie* movie)
{
    if (m_keyListeners)
        m_keyListeners->OnMovieRemoved(movie);
    if (m_softKeyboard)
        m_softKeyboard->ForgetMovie(movie);
    if (m_scriptContext && m_scriptContext->CurrentManager())
        m_scriptContext->CurrentManager()->OnMovieRemoved(movie);
    m_handlers.Notify(movie);
}

void UserInterface::GetData(movies::UIMovie*, const SymbolHandle&, int64_t, uikit::Value* out)
{
    uint32_t width = 0, height = 0;
    GetScreenSize(width, height);
    out->SetNumber(double(height));
}

void UserInterface::CloseMovies()
{
    // Held to the end of the method, so WrapperAdvancing on another thread cannot hand out a movie
    // while the movies are being closed. The wrappers are emptied, not deleted.
    fScopedLock lock(m_wrapperLock);
    for (auto& entry : m_wrappers)
        entry.key->DetachMovie();
    m_wrappers.Clear();
    m_advancing.Clear();
    // The base destroys the closing movies, not the open ones.
    CloseAllMovies();
}

void UserInterface::Init()
{
    if (m_initialised)
        return;
    m_initialised = true;
    LoadFontGroups();
    m_debugScreen = new (std::nothrow) UIDebugScreen(this);
    auto* tokens = new (std::nothrow) UIStringTokenService(this, UIStringTokenTable::Process(), m_params.language,
                                                           m_params.languageFonts);
    m_scriptContext = new (std::nothrow) UIScriptContext(this, m_cursors, tokens);
    // The script context takes the token service; when there is no context, it is freed here.
    if (!m_scriptContext)
        delete tokens;
    if (m_mouse && ContextFactory())
        m_mouse->Start(*ContextFactory());
    if (m_keyboardClaim)
    {
        // The input system has read its definitions by now: the text keys can be resolved.
        if (ContextFactory())
            m_keyboardClaim->CreateTextKeys(*ContextFactory());
        m_keyboardClaim->Start();
    }
    m_worldManagers = new (std::nothrow) UIWorldManagerFactory(this);
    if (m_worldManagers)
        SetWorldInterfaceManagerFactory(m_worldManagers);
    m_streams = new (std::nothrow) ContentPackStreams(m_params.packs);
    m_packages = new (std::nothrow) UIResourcePackages(m_streams, movies::InterfaceMovieSystem::Get());
}

// Input and package state is brought up to date before the movies advance in Update; the advancing
// snapshot and the render preparation come after it and reflect the advanced movies.
void UserInterface::Frame(float seconds)
{
    if (m_softKeyboard)
        m_softKeyboard->Update();
    if (m_mouse)
        m_mouse->Update();
    if (m_packages)
        m_packages->Update();
    if (m_keyListeners)
        m_keyListeners->Update();
    if (m_worldManagers && m_scriptContext)
        m_worldManagers->AttachToManager(m_scriptContext->CurrentManager());
    Update(seconds);
    {
        // The map is rebuilt under the lock, so a reader on another thread waits and never sees it
        // half filled.
        fScopedLock lock(m_wrapperLock);
        m_advancing.Clear();
        for (auto& entry : m_wrappers)
            if (entry.key->IsMovieAdvancing())
                m_advancing.Insert(entry.key, entry.key->Movie());
    }
    PrepareRender();
}

// The new wrapper enters the set at once but the advancing map only at the end of a Frame; until
// then WrapperAdvancing answers false for it.
LuaUIWrapper* UserInterface::CreateMovieWrapper(const SymbolHandle& name)
{
    movies::UIMovie* movie = CreateMovie(SymbolHandle(name));
    auto* wrapper = new (std::nothrow) LuaUIWrapper(this, movie);
    if (!wrapper)
    {
        ReleaseMovie(movie);
        return nullptr;
    }
    {
        fScopedLock lock(m_wrapperLock);
        m_wrappers.Insert(wrapper);
    }
    ++m_wrappersMade.FindOrAdd(name);
    if (m_scriptContext && m_scriptContext->CurrentManager())
        m_scriptContext->CurrentManager()->AddWrapper(wrapper);
    return wrapper;
}

// The wrapper serves only as a key and is not dereferenced here, so a pointer to one already
// released finds nothing. On false, movie is left unchanged.
bool UserInterface::WrapperAdvancing(LuaUIWrapper* wrapper, movies::UIMovie*& movie)
{
    fScopedLock lock(m_wrapperLock);
    movies::UIMovie** found = m_advancing.FindValue(wrapper);
    if (!found)
        return false;
    movie = *found;
    return true;
}

// Both entries go under the lock before the movie is released, so no other thread can look it up
// here afterwards. A null wrapper matches no entry and is not counted, but the movie is still
// released.
void UserInterface::ReleaseWrapperMovie(LuaUIWrapper* wrapper, movies::UIMovie* movie)
{
    {
        fScopedLock lock(m_wrapperLock);
        m_wrappers.EraseKey(wrapper);
        m_advancing.EraseKey(wrapper);
    }
    if (wrapper)
        ++m_wrappersReleased.FindOrAdd(wrapper->MovieName());
    ReleaseMovie(movie);
}

void UserInterface::AttachRenderer(movies::DisplayChangeSource* display)
{
    if (!display || m_display)
        return;
    m_display = display;
    display->AddChangeListener(this);
    OnDisplayResized(display->BackBufferWidth(), display->BackBufferHeight());
}

// Clearing the pointer makes a second call do nothing, which the destructor relies on when
// shutdown already ran this.
void UserInterface::UnloadContent()
{
    if (m_display)
        m_display->RemoveChangeListener(this);
    m_display = nullptr;
}

void UserInterface::OnDisplayResized(uint32_t width, uint32_t height)
{
    // A size with a zero side is dropped and the last one stays, so a stored 0 keeps meaning that
    // no size is known.
    if (!width || !height)
        return;
    // Both sides travel in one word, so a reader on another thread cannot pair a new width with an
    // old height: 1920 by 1080 is 0x0000078000000438.
    const uint64_t size = uint64_t(width) << 32 | height;
    // The exchange returns the former size; a repeat of it ends here without a pending resize.
    if (m_screenSize.exchange(size, std::memory_order_acq_rel) == size)
        return;
    SetPendingScreenSize(width, height);
}

void UserInterface::GetScreenSize(uint32_t& width, uint32_t& height)
{
    if (const uint64_t size = m_screenSize.load(std::memory_order_acquire))
    {
        width = uint32_t(size >> 32);
        height = uint32_t(size);
        return;
    }
    InterfaceMovieManager::GetScreenSize(width, height);
}

void UserInterface::PlaySound(const SymbolHandle& name, UIDataValueRef data)
{
    World* world = m_params.sounds ? m_params.sounds->CurrentWorld() : nullptr;
    // Without a world the messaging argument is null, and the result still decides which count
    // grows. The cast hands data over as an rvalue, so it is not to be used afterwards.
    if (PostAudioEvent(world ? world->GetMessaging() : nullptr, name, static_cast<UIDataValueRef&&>(data)))
        ++m_soundsPosted;
    else
        ++m_soundsDropped;
}

bool UserInterface::IsPaused(uint32_t level) const
{
    return m_pauses && m_pauses->GetTimeScale(level, -1) == 0.0f;
}

uint32_t UserInterface::GetPauseLevel(const char* name) const
{
    return name && m_pauses ? m_pauses->FindLevel(name) : 0;
}

// Asks the content at each call: for the name "icon" it looks up "icon:tex" and tests whether the
// data is there.
bool UserInterface::InContent(const SymbolHandle& name) const
{
    if (!m_textContext || name.IsNull())
        return false;
    fStringA key(name.GetText());
    key.AppendCString(":tex");
    const ResourceReference texture(key, m_textContext);
    return texture.Data() != nullptr;
}

// A texture in the content needs no package, so none is requested; before Init there are no
// packages and the call does nothing.
void UserInterface::Load(movies::UIMovie* movie, const SymbolHandle& name, bool)
{
    if (m_packages && !InContent(name))
        m_packages->Request(movie, name);
}

void UserInterface::Release(movies::UIMovie* movie, const SymbolHandle& name)
{
    if (m_packages)
        m_packages->Release(static_cast<const void*>(movie), name);
}

bool UserInterface::IsLoaded(const SymbolHandle& name)
{
    return InContent(name) || (m_packages && m_packages->IsLoaded(name));
}

// Without packages no request can be waiting, so the movie counts as ready.
bool UserInterface::IsMovieReady(movies::UIMovie* movie)
{
    return !m_packages || m_packages->AreAllLoaded(movie);
}
}  // namespace Kestro::UserInterface
