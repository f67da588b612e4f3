// Typed text for the movies. Once a frame the claim gathers the characters and editing keys the
// keyboard device queued in its text input (or, on the paste shortcut, the clipboard's first line)
// as key events, and hands them to every advancing movie that takes text entry. While a movie has
// claimed the keyboard ("Claim Keyboard" until "Release Keyboard") the context "UIText" is
// registered: its buttons, one per text key, are served before the game's contexts, so typing
// triggers no game control. Game thread; the device layer fills the text input.
#pragma once

#include "interface/input/LogicalControlStates.h"
#include "interface/movies/InterfaceSystemFace.h"
#include "interface/movies/UIMovie.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/strings/fStringW.h"

#include <cstdint>

class ControlContext;
class ControlContextFactory;
class InputTextListener;
class LogicalControl;

namespace movies
{
class InterfaceMovieManager;
}

namespace Kestro::UserInterface
{
// Where a paste reads its text: the window layer's clipboard unless a test gives another.
class UIClipboardSource
{
public:
    virtual ~UIClipboardSource() = default;
    // False when the clipboard holds no text.
    virtual bool GetText(fStringW& out) = 0;
};

class UIKeyboardClaim final : public movies::UIMovieDispatcher,
                              public movies::UIGameEventHandler,
                              private ButtonRepeatListener
{
public:
    static constexpr const char* kPrefix = "UIText_";
    static constexpr const char* kContextName = "UIText";
    static constexpr const char* kClaimEvent = "Claim Keyboard";
    static constexpr const char* kReleaseEvent = "Release Keyboard";

    // Binds the two events with the router (null: no binding); a null clipboard reads the window
    // layer's.
    explicit UIKeyboardClaim(movies::InterfaceMovieManager* router, UIClipboardSource* clipboard = nullptr);
    ~UIKeyboardClaim() override;
    UIKeyboardClaim(const UIKeyboardClaim&) = delete;
    UIKeyboardClaim& operator=(const UIKeyboardClaim&) = delete;

    // The text input linked at the head of the device layer's list, and the four paste chords.
    void Start();
    // The context "UIText" (priority 0, every device, not registered) and its text keys; a key the
    // controls do not define is left out.
    void CreateTextKeys(ControlContextFactory& factory);
    // The text input and the paste chords go; the text keys stay for a later start.
    void Release();

    // The movie manager's text-entry pass: gathers once, then delivers to each movie.
    void Begin() override { GatherKeyEvents(); }
    void Dispatch(movies::UIMovie* movie) override { DeliverKeyEvents(movie); }
    void GatherKeyEvents();
    void DeliverKeyEvents(movies::UIMovie* movie);
    // "Claim Keyboard" registers the text context, "Release Keyboard" unregisters it.
    void OnMovieEvent(movies::UIMovie* movie, const SymbolHandle& name, UIDataValueRef data) override;

    bool Started() const { return m_started; }
    InputTextListener* TextInput() const { return m_textInput; }
    LogicalControl* PasteControl() const { return m_paste; }
    const fArray<movies::UIMovie::KeyEvent>& KeyEvents() const { return m_events; }
    ControlContext* TextContext() const { return m_context; }
    bool Claimed() const;
    uint32_t TextKeyCount() const { return uint32_t(m_textKeys.Size()); }
    // Since construction: the claims and releases heard, and the key events gathered.
    uint64_t Claims() const { return m_claims; }
    uint64_t Releases() const { return m_releases; }
    uint64_t EventsGathered() const { return m_gathered; }

    // The text keys' names after the prefix, in creation order (a repeated name counts once).
    static uint32_t TextKeyNameCount();
    static fStringA TextKeyName(uint32_t index);

protected:
    virtual void Deliver(movies::UIMovie* movie, const movies::UIMovie::KeyEvent* events, uint32_t count)
    {
        movie->ForwardKeyInput(events, count);
    }

private:
    void OnRelease(LogicalButtonState&) override {}
    void OnPress(LogicalButtonState&) override {}
    void OnRepeat(LogicalButtonState&) override {}
    void ReadClipboard();
    void ReadTextInput();

    movies::InterfaceMovieManager* m_router;
    UIClipboardSource* m_clipboard;
    InputTextListener* m_textInput = nullptr;
    fArray<movies::UIMovie::KeyEvent> m_events;
    LogicalControl* m_paste = nullptr;
    bool m_started = false;
    ControlContext* m_context = nullptr;
    fTreeSet<ILogicalButton*> m_textKeys;
    SymbolHandle m_claimName, m_releaseName;
    uint64_t m_claims = 0, m_releases = 0, m_gathered = 0;
};
}  // namespace Kestro::UserInterface
