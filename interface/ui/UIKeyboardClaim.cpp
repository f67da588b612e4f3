// The keyboard claim: its text input, paste chords, text keys and the key events it hands movies.
#include "interface/ui/UIKeyboardClaim.h"

#include "interface/input/ControlContext.h"
#include "interface/input/ControlContextFactory.h"
#include "interface/input/InputCodeNames.h"
#include "interface/movies/InterfaceMovieManager.h"
#include "kestro/src/core/input/InputControlId.h"
#include "kestro/src/core/input/InputControls.h"
#include "kestro/src/core/input/InputDeviceManager.h"
#include "kestro/src/core/input/InputTypedCodes.h"
#include "kestro/src/platform/PlatformWindow.h"

#include <cstring>
#include <new>

namespace Kestro::UserInterface
{
namespace
{
// One character per key; the slash appears three times and names one button.
constexpr char kTextKeyCharacters[] = "abcdefghijklmnopqrstuvwxyz1234567890-=ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                      "//!\"$%^&*()_+[];'#\\,./{}:@~|<>?";
// These follow the characters in TextKeyName's numbering: index 95 is "Backspace" and index 104 is
// "PageDown".
constexpr const char* kTextKeyNames[] = {"Backspace", "Enter",      "Escape",    "Tab",    "Space",
                                         "UpArrow",   "Underscore", "DownArrow", "PageUp", "PageDown"};
// Less one for the string's closing zero.
constexpr uint32_t kCharacterCount = sizeof kTextKeyCharacters - 1;
static_assert(kCharacterCount == 95, "the fixed character list");

// The paste shortcut: either control with V, either shift with Insert.
constexpr const char* kPasteChords[4][2] = {
    {"Key_LeftControl", "Key_V"}, {"Key_RightControl", "Key_V"}, {"Key_LeftShift", "Key_Insert"}, {"Key_RightShift", "Key_Insert"}};

// Pairs a code read from the text input with the event a movie gets for it. The event's first
// number is its kind: 0 for an editing key, 1 and 2 for shift pressed and released, and 3, used by
// the two Read methods below, for a character.
struct EditingKey
{
    uint32_t code;
    movies::UIMovie::KeyEvent event;
};
// Windows virtual-key codes of the editing keys the movies' text fields act on.
constexpr EditingKey kEditingKeys[] = {
    {InputCodes::kBackspace, {0, 8}}, {InputCodes::kDelete, {0, 46}}, {InputCodes::kEnter, {0, 13}},
    {InputCodes::kLeft, {0, 37}},     {InputCodes::kRight, {0, 39}},  {InputCodes::kEscape, {0, 27}},
    {InputCodes::kHome, {0, 36}},     {InputCodes::kEnd, {0, 35}},    {InputCodes::kShiftPressed, {1, 16}},
    {InputCodes::kShiftReleased, {2, 16}}};

// The source used when the claim is constructed without one.
class WindowClipboard final : public UIClipboardSource
{
public:
    bool GetText(fStringW& out) override
    {
        PlatformWindowBackend* window = PlatformWindow::Get();
        bool has = false;
        // The callback captures nothing, so its results travel through the user pointer. The
        // struct lives on this stack frame and serves for this call alone.
        struct Sink
        {
            fStringW* out;
            bool* has;
        } sink{&out, &has};
        if (!window || !window->GetClipboardText(
                           nullptr,
                           [](void* user, const char* utf8, size_t length) {
                               auto* s = static_cast<Sink*>(user);
                               *s->out = fStringW::FromUtf8(utf8, length);
                               *s->has = true;
                           },
                           &sink))
            return false;
        // True only if the callback ran: a call that succeeds without handing over text counts as
        // no text.
        return has;
    }
};

WindowClipboard g_windowClipboard;

InputControlId KeyboardCode(const char* name)
{
    // The slot bits are added to the named key's code to make the id that a binding takes.
    return InputCodeNames::FromName(InputDeviceClass::Keyboard, name) | InputIds::kSlotKeyboard;
}
}  // namespace

// Events reach this object from here on, but OnMovieEvent ignores them until CreateTextKeys has
// made the context. The paste control has no chords until Start.
UIKeyboardClaim::UIKeyboardClaim(movies::InterfaceMovieManager* router, UIClipboardSource* clipboard)
    : m_router(router), m_clipboard(clipboard ? clipboard : &g_windowClipboard), m_claimName(kClaimEvent),
      m_releaseName(kReleaseEvent)
{
    m_paste = new (std::nothrow) LogicalControl();
    if (m_router)
    {
        m_router->RegisterEventHandler(m_claimName, this);
        m_router->RegisterEventHandler(m_releaseName, this);
    }
}

UIKeyboardClaim::~UIKeyboardClaim()
{
    if (m_router)
    {
        // The name is cleared only while it still leads here, so a handler that replaced this one
        // stays.
        if (m_router->FindEventHandler(m_claimName) == this)
            m_router->RegisterEventHandler(m_claimName, nullptr);
        if (m_router->FindEventHandler(m_releaseName) == this)
            m_router->RegisterEventHandler(m_releaseName, nullptr);
    }
    Release();
    if (m_context)
    {
        // The buttons come from the context, which is reference-counted and may live on. They must
        // stop pointing at this object, and that has to happen before our reference is given up.
        for (auto& entry : m_textKeys)
            entry.key->SetRepeatListener(nullptr);
        m_context->Unregister();
        m_context->Release();
        m_context = nullptr;
    }
    delete m_paste;
    m_paste = nullptr;
}

void UIKeyboardClaim::Start()
{
    m_started = true;
    // A listener left from an earlier Start is kept, so text input is registered once.
    if (!m_textInput)
    {
        m_textInput = new (std::nothrow) InputTextListener();
        if (m_textInput)
            m_textInput->Register();
    }
    if (m_paste)
    {
        // Each chord is a binding of its own with two controls. Release clears them, so a Start
        // after it binds them afresh.
        for (const auto& chord : kPasteChords)
        {
            const InputControlId ids[2] = {KeyboardCode(chord[0]), KeyboardCode(chord[1])};
            m_paste->AddBinding(ids, 2);
        }
        m_paste->SetEnabled(true);
    }
}

// Stops text input and pasting but leaves the context and its text keys alone, so a movie's claim
// is unaffected and Start may follow. Safe to call twice, as the destructor may do after an
// explicit call.
void UIKeyboardClaim::Release()
{
    m_started = false;
    delete m_textInput;  // unlinks itself
    m_textInput = nullptr;
    if (m_paste)
    {
        m_paste->SetEnabled(false);
        m_paste->ClearBindings();
    }
    // Events gathered before the release must not reach a movie after a new Start.
    m_events.Clear();
}

uint32_t UIKeyboardClaim::TextKeyNameCount()
{
    return kCharacterCount + uint32_t(sizeof kTextKeyNames / sizeof kTextKeyNames[0]);
}

// Characters come first, then the named keys: 0 gives "a", 95 gives "Backspace", and 105, the
// count, gives an empty string.
fStringA UIKeyboardClaim::TextKeyName(uint32_t index)
{
    if (index < kCharacterCount)
    {
        const char name[2] = {kTextKeyCharacters[index], 0};
        return fStringA(name);
    }
    // Cannot wrap, as smaller indices have returned above.
    index -= kCharacterCount;
    return index < sizeof kTextKeyNames / sizeof kTextKeyNames[0] ? fStringA(kTextKeyNames[index]) : fStringA();
}

// Does its work once; later calls return at the first check. The context is not registered here: a
// claim event does that.
void UIKeyboardClaim::CreateTextKeys(ControlContextFactory& factory)
{
    if (m_context)
        return;
    m_context = factory.CreateGlobalContext(fStringA(kContextName), 0);
    if (!m_context)
        return;
    // Our own reference, released in the destructor.
    m_context->AddRef();
    for (uint32_t i = 0; i < TextKeyNameCount(); ++i)
    {
        fStringA name(kPrefix);
        name.Append(TextKeyName(i));
        // A key the controls do not define has no button: it is left out rather than kept null.
        ILogicalButton* button = m_context->GetButton(name.CStr());
        if (!button)
            continue;
        // The destructor goes through m_textKeys to take this listener off again, so a button
        // given the listener must also be in the set.
        button->SetRepeatListener(this);
        m_textKeys.Insert(button);
    }
}

// Asks the context itself instead of comparing the counts of claims and releases.
bool UIKeyboardClaim::Claimed() const
{
    return m_context && m_context->IsRegistered();
}

void UIKeyboardClaim::OnMovieEvent(movies::UIMovie*, const SymbolHandle& name, UIDataValueRef)
{
    // Without a context there is nothing to claim, and the event is not counted either.
    if (!m_context)
        return;
    if (name == m_claimName)
    {
        ++m_claims;
        m_context->Register();
    }
    else if (name == m_releaseName)
    {
        ++m_releases;
        m_context->Unregister();
    }
}

void UIKeyboardClaim::GatherKeyEvents()
{
    if (!m_started || !m_textInput)
        return;
    // Each gather replaces the one before, so events must be delivered before the next gather or
    // they are lost.
    m_events.Clear();
    // A gather has one source: while the paste control is down, the clipboard is read in place of
    // the typed input.
    if (m_paste && m_paste->down)
        ReadClipboard();
    else
        ReadTextInput();
    m_gathered += m_events.Count();
}

void UIKeyboardClaim::ReadClipboard()
{
    fStringW text;
    if (!m_clipboard->GetText(text))
        return;
    for (uint64_t i = 0; i < text.Length(); ++i)
    {
        const char16_t unit = text[i];
        // Only the first line is pasted: "ab", a line break and "cd" give events for a and b
        // alone.
        if (unit == 0 || unit == u'\n' || unit == u'\r')
            break;
        // A paste keeps to the units a text field's font is sure to hold.
        if (unit < 256)
            m_events.PushBack(movies::UIMovie::KeyEvent{3, uint32_t(unit)});
    }
}

void UIKeyboardClaim::ReadTextInput()
{
    uint32_t code = 0;
    // Takes all that is waiting, in the order read, until Read has no more or gives a zero.
    while (m_textInput->Read(&code))
    {
        if (code == 0)
            break;
        // Smaller codes pass as characters, so 65 becomes {3, 65}. The others are looked up in
        // kEditingKeys, and a code not listed there is dropped.
        if (code < 0x10000)
        {
            m_events.PushBack(movies::UIMovie::KeyEvent{3, code});
            continue;
        }
        for (const EditingKey& key : kEditingKeys)
            if (key.code == code)
                m_events.PushBack(key.event);
    }
}

// The events are not cleared here, so several movies can be given the same gather; the next
// GatherKeyEvents or Release empties the list.
void UIKeyboardClaim::DeliverKeyEvents(movies::UIMovie* movie)
{
    if (!m_started || !m_textInput || !movie || m_events.Count() == 0)
        return;
    Deliver(movie, m_events.Data(), uint32_t(m_events.Count()));
}
}  // namespace Kestro::UserInterface
