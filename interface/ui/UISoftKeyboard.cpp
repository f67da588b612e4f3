// The movies' on-screen keyboard and string verification.
#include "interface/ui/UISoftKeyboard.h"

#include "interface/movies/InterfaceMovieManager.h"
#include "interface/movies/UIMovie.h"
#include "interface/ui/UIValueConversion.h"
#include "interface/movies/UIMovieMessage.h"
#include "kestro/src/core/input/Win32SoftKeyboard.h"
#include "kestro/src/core/strings/fStringA.h"

#include <new>

namespace Kestro::UserInterface
{
namespace
{
// Connects movie events to an on-screen keyboard device and a text verifier, and sends the answers
// back as messages. For an open event OnMovieEvent only records the requester and the texts;
// Update shows the device, polls it and sends "OnKeyboardEntry" once it has finished. A verify
// event goes straight to the verifier, whose answer comes back through OnStringVerified and is
// matched against m_request. There is one requester at a time, and an answer that finds none is
// dropped.
class DeviceSoftKeyboard final : public UISoftKeyboardDevice
{
public:
    explicit DeviceSoftKeyboard(Win32SoftKeyboard* keyboard) : m_keyboard(keyboard) {}
    // The device layer's keyboard edits the result buffer from the initial text; it has no use for
    // the other texts, the flags or the language.
    void Show(uint32_t, const char16_t* initial, const char16_t*, const char16_t*, char16_t* result,
              uint32_t resultUnits, uint32_t) override
    {
        // The buffer must stay alive until Poll reports the end or Hide cancels, since the
        // keyboard works in it meanwhile.
        m_keyboard->Begin(initial, result, resultUnits);
    }
    bool Poll(bool* accepted, int32_t* error) override { return m_keyboard->Poll(accepted, error); }
    void Hide() override { m_keyboard->Cancel(); }

private:
    Win32SoftKeyboard* m_keyboard;
};

// The argument's wide text cut to units - 1 and terminated.
void CopyText(char16_t* out, uint32_t units, const UIDataValue* value)
{
    // The count includes the terminator and must be at least 1: with 4 units "HELLO" becomes "HEL"
    // and a zero. A missing argument gives an empty text.
    const fStringW text = value ? value->GetStringW() : fStringW();
    uint32_t n = 0;
    for (; n + 1 < units && n < text.Length(); ++n)
        out[n] = text[n];
    out[n] = 0;
}
}  // namespace

UISoftKeyboardDevice* CreateDeviceSoftKeyboard(Win32SoftKeyboard* keyboard)
{
    return keyboard ? new (std::nothrow) DeviceSoftKeyboard(keyboard) : nullptr;
}

void UIAcceptingTextVerifier::Verify(const fStringW&, UITextVerificationCallback* callback, uint64_t* request)
{
    // Written before the callback runs, because OnStringVerified compares the id with m_request,
    // which is where this pointer leads. In the other order the answer 0 would meet the id of an
    // earlier request and could be dropped.
    if (request)
        *request = 0;
    if (callback)
        callback->OnStringVerified(0, 0);
}

UISoftKeyboard::UISoftKeyboard(movies::InterfaceMovieManager* router, UISoftKeyboardDevice* keyboard,
                               UITextVerifier* verifier, uint32_t language)
    : m_router(router), m_open("Open Soft Keyboard"), m_close("Close Soft Keyboard"), m_entry("OnKeyboardEntry"),
      m_verify("Verify String"), m_verified("OnStringVerified"), m_keyboard(keyboard), m_verifier(verifier),
      m_language(language)
{
    // Without a device none of the events is bound, verification included. The destructor relies
    // on m_bound to know whether the router holds this handler.
    if (m_router && m_keyboard)
    {
        for (const SymbolHandle* name : {&m_open, &m_close, &m_verify})
            m_router->RegisterEventHandler(*name, this);
        m_bound = true;
    }
}

UISoftKeyboard::~UISoftKeyboard()
{
    // A name that another handler has taken over since then is left alone.
    if (m_bound)
        for (const SymbolHandle* name : {&m_open, &m_close, &m_verify})
            if (m_router->FindEventHandler(*name) == this)
                m_router->RegisterEventHandler(*name, nullptr);
    // An open keyboard is cancelled because it edits m_result, which goes with this object.
    if (m_shown && m_keyboard)
        m_keyboard->Hide();
}

void UISoftKeyboard::OnMovieEvent(movies::UIMovie* movie, const SymbolHandle& name, UIDataValueRef data)
{
    if (name == m_open)
    {
        m_requester = movie;
        // The texts are copied since Show runs only in a later Update, when the event's data may
        // be gone.
        CopyText(m_first, kShortUnits, EventArgument(data, 0));
        CopyText(m_initial, kShortUnits, EventArgument(data, 1));
        CopyText(m_third, kLongUnits, EventArgument(data, 2));
    }
    else if (name == m_close)
        m_requester = nullptr;
    else if (name == m_verify)
    {
        m_requester = movie;
        const UIDataValue* text = EventArgument(data, 0);
        // A local object is enough, because it answers inside Verify and is not needed after the
        // call.
        UIAcceptingTextVerifier accepting;
        UITextVerifier* verifier = m_verifier ? m_verifier : &accepting;
        verifier->Verify(text ? text->GetStringW() : fStringW(), this, &m_request);
    }
}

void UISoftKeyboard::Update()
{
    if (!m_keyboard)
        return;
    // Compares m_requester with m_shown: a requester without a shown keyboard opens it, and a
    // shown keyboard without a requester is hidden.
    if (m_requester)
    {
        if (!m_shown)
        {
            m_result[0] = 0;
            // The initial text is the event's argument 1 and goes before argument 0, held in
            // m_first.
            m_keyboard->Show(0, m_initial, m_first, m_third, m_result, kShortUnits, m_language);
            m_shown = true;
        }
        bool accepted = false;
        int32_t error = 0;
        if (m_keyboard->Poll(&accepted, &error))
        {
            // Both members are reset before the answer goes out. A requester left set would open
            // the keyboard again at the next Update, and m_shown left true would hide one that has
            // already finished.
            movies::UIMovie* requester = m_requester;
            m_requester = nullptr;
            m_shown = false;
            Send(requester, m_entry, KeyboardEntryArray(accepted, m_result, error));
        }
    }
    else if (m_shown)
    {
        // After a close or ForgetMovie nobody waits for the text, so no "OnKeyboardEntry" is sent.
        m_keyboard->Hide();
        m_shown = false;
    }
}

void UISoftKeyboard::OnStringVerified(uint64_t request, int32_t result)
{
    // If request 8 has replaced request 7, a late answer to 7 is ignored; so is one whose
    // requester has closed or been forgotten.
    if (request != m_request || !m_requester)
        return;
    Send(m_requester, m_verified, VerificationArray(result));
}

void UISoftKeyboard::ForgetMovie(movies::UIMovie* movie)
{
    // A keyboard still shown for it is hidden at the next update.
    if (movie && movie == m_requester)
        m_requester = nullptr;
}

UIDataValueRef UISoftKeyboard::KeyboardEntryArray(bool accepted, const char16_t* result, int32_t error)
{
    // The order is accepted, text, error: "Bob" accepted without an error gives [true, "Bob",
    // null], and a cancelled entry gives [false, null, null].
    UIDataValueRef array = UIDataValue::CreateArray(3);
    UIDataValue::ArrayAppend(array, UIDataValue::CreateBool(accepted));
    UIDataValue::ArrayAppend(array, accepted ? UIDataValue::CreateStringFromWide(result) : UIDataValue::CreateNull());
    if (error == 0)
        UIDataValue::ArrayAppend(array, UIDataValue::CreateNull());
    else if (error == 1)
        UIDataValue::ArrayAppend(array, UIDataValue::CreateStringFromStringA(String::Format(
                                            "$GUI_OSK_ERROR_TOO_MANY_CHARACTERS:LIMIT=%d;", int(kResultLimit))));
    else if (error == 2)
        UIDataValue::ArrayAppend(array, UIDataValue::CreateString("$GUI_OSK_ERROR_GENERIC;"));
    return array;
}

UIDataValueRef UISoftKeyboard::VerificationArray(int32_t result)
{
    // Indexed by the result code, so 2 gives the too-long message, and 3 and 4 share one text.
    // Entry 0 only fills the place of success, which is sent as null; the range test below keeps
    // the index inside the table.
    static constexpr const char* kMessages[] = {nullptr, "$GUI_STRING_VERIFICATION_MSG_OFFENSIVE;",
                                                "$GUI_STRING_VERIFICATION_MSG_TOO_LONG;",
                                                "$GUI_STRING_VERIFICATION_MSG_ERROR;", "$GUI_STRING_VERIFICATION_MSG_ERROR;"};
    UIDataValueRef array = UIDataValue::CreateArray(1);
    if (result == 0)
        UIDataValue::ArrayAppend(array, UIDataValue::CreateNull());
    else if (result > 0 && result <= 4)
        UIDataValue::ArrayAppend(array, UIDataValue::CreateString(kMessages[result]));
    return array;
}

void UISoftKeyboard::Send(movies::UIMovie* movie, const SymbolHandle& name, UIDataValueRef array)
{
    if (!movie)
        return;
    // When the message cannot be allocated the answer is dropped and the movie hears nothing.
    if (auto* message = new (std::nothrow) movies::UINamedMessage(name, static_cast<UIDataValueRef&&>(array)))
        movie->Enqueue(message);
}
}  // namespace Kestro::UserInterface
