// Text entry on the platform's on-screen keyboard and string verification for movies. A movie
// sends "Open Soft Keyboard" with its texts; the next update shows the keyboard, later updates
// poll it, and the finished entry goes back to the movie as "OnKeyboardEntry" [accepted, text or
// null, error]. "Verify String" asks the text verifier; its answer goes back as
// "OnStringVerified" [null or a translation symbol]. Without an on-screen keyboard none of the
// events is handled. A removed movie is forgotten as requester. Game thread only.
#pragma once

#include "interface/movies/InterfaceSystemFace.h"
#include "interface/movies/UIDataValue.h"
#include "kestro/src/core/strings/fStringW.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <cstdint>

class Win32SoftKeyboard;

namespace movies
{
class InterfaceMovieManager;
class UIMovie;
}  // namespace movies

namespace Kestro::UserInterface
{
// The device layer's on-screen keyboard as the interface uses it.
class UISoftKeyboardDevice
{
public:
    virtual ~UISoftKeyboardDevice() = default;
    virtual void Show(uint32_t flags, const char16_t* initial, const char16_t* first, const char16_t* third,
                      char16_t* result, uint32_t resultUnits, uint32_t language) = 0;
    // True once the user has finished, with whether the text was accepted and an error code.
    virtual bool Poll(bool* accepted, int32_t* error) = 0;
    virtual void Hide() = 0;
};

// Over the device layer's soft keyboard (typed into through its text input); null when the device
// layer has none.
UISoftKeyboardDevice* CreateDeviceSoftKeyboard(Win32SoftKeyboard* keyboard);

class UITextVerificationCallback
{
public:
    // Result 0 accepted, 1 offensive, 2 too long, 3 and 4 an error.
    virtual void OnStringVerified(uint64_t request, int32_t result) = 0;

protected:
    ~UITextVerificationCallback() = default;
};

class UITextVerifier
{
public:
    virtual ~UITextVerifier() = default;
    // The request's handle is written before any answer for it; the answer may come from inside.
    virtual void Verify(const fStringW& text, UITextVerificationCallback* callback, uint64_t* request) = 0;
};

// Accepts every text at once with handle 0.
class UIAcceptingTextVerifier final : public UITextVerifier
{
public:
    void Verify(const fStringW& text, UITextVerificationCallback* callback, uint64_t* request) override;
};

class UISoftKeyboard : public movies::UIGameEventHandler, public UITextVerificationCallback
{
public:
    static constexpr uint32_t kShortUnits = 100;
    static constexpr uint32_t kLongUnits = 500;
    static constexpr uint32_t kResultLimit = kShortUnits - 1;

    // Binds the three events with the router only when there is a keyboard; a null verifier
    // accepts everything at once.
    UISoftKeyboard(movies::InterfaceMovieManager* router, UISoftKeyboardDevice* keyboard, UITextVerifier* verifier,
                   uint32_t language);
    ~UISoftKeyboard() override;
    UISoftKeyboard(const UISoftKeyboard&) = delete;
    UISoftKeyboard& operator=(const UISoftKeyboard&) = delete;

    void OnMovieEvent(movies::UIMovie* movie, const SymbolHandle& name, UIDataValueRef data) override;
    void OnStringVerified(uint64_t request, int32_t result) override;
    // Once a frame: shows, polls or hides the keyboard.
    void Update();
    // The movie went: it is no longer the requester.
    void ForgetMovie(movies::UIMovie* movie);

    bool Bound() const { return m_bound; }
    bool Shown() const { return m_shown; }
    movies::UIMovie* Requester() const { return m_requester; }
    const char16_t* InitialText() const { return m_initial; }
    const char16_t* FirstText() const { return m_first; }
    const char16_t* ThirdText() const { return m_third; }

    // The answers' arrays (one reference for the caller).
    static UIDataValueRef KeyboardEntryArray(bool accepted, const char16_t* result, int32_t error);
    static UIDataValueRef VerificationArray(int32_t result);

protected:
    // The movie's message of the name with the array.
    virtual void Send(movies::UIMovie* movie, const SymbolHandle& name, UIDataValueRef array);

private:
    movies::InterfaceMovieManager* m_router;
    char16_t m_first[kShortUnits] = {};
    char16_t m_initial[kShortUnits] = {};
    char16_t m_third[kLongUnits] = {};
    char16_t m_result[kShortUnits] = {};
    SymbolHandle m_open, m_close, m_entry, m_verify, m_verified;
    UISoftKeyboardDevice* m_keyboard;
    movies::UIMovie* m_requester = nullptr;
    bool m_shown = false;
    bool m_bound = false;
    UITextVerifier* m_verifier;
    uint64_t m_request = 0;
    uint32_t m_language;
};
}  // namespace Kestro::UserInterface
