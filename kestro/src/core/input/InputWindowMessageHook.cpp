// Key-down codes come from the key messages, characters from the character messages; the
// characters the editing keys also produce (8, 9, 10, 13, 27) are left out so each key gives
// one code. Ctrl and Shift are read from the key messages seen since the window last lost the
// focus, as the message queue's key state would give them.
#include "kestro/src/core/input/InputWindowMessageHook.h"

#include "kestro/src/core/input/DirectInputKeyboard.h"
#include "kestro/src/core/input/InputTypedCodes.h"
#include "kestro/src/core/input/Win32InputDeviceManager.h"
#include "kestro/src/core/input/WindowMessageMouse.h"
#include "kestro/src/platform/KeyConstants.h"
#include "kestro/src/platform/WindowConstants.h"

#include <atomic>

namespace
{
// Window thread only.
bool g_ctrlDown = false;
bool g_shiftDown = false;

void TrackModifiers(uint32_t message, uint64_t vk)
{
    const bool down = message == fWin::kWmKeyDown;
    if (vk == fVk::kControl || vk == fVk::kLControl || vk == fVk::kRControl)
        g_ctrlDown = down;
    else if (vk == fVk::kShift || vk == fVk::kLShift || vk == fVk::kRShift)
        g_shiftDown = down;
}

uint32_t CodeOfMessage(uint32_t message, uint64_t wParam)
{
    switch (message)
    {
    case fWin::kWmKeyDown:
    {
        if (const uint32_t special = DirectInputKeyboard::SpecialCodeOfKey(uint32_t(wParam)))
            return special;
        if (!g_ctrlDown || g_shiftDown)
            return 0;
        switch (wParam)
        {
        case 'H': return 8;
        case 'I': return 9;
        case 'J': return 10;
        case 'M': return 13;
        case fVk::kOem4: return 27;
        default: return 0;
        }
    }
    case fWin::kWmKeyUp:
        if (wParam == fVk::kShift)
            return InputCodes::kShiftReleased;
        if (wParam == fVk::kControl)
            return InputCodes::kCtrlReleased;
        if (wParam == fVk::kMenu)
            return InputCodes::kAltReleased;
        return 0;
    case fWin::kWmChar:
        if (wParam == 8 || wParam == 9 || wParam == 10 || wParam == 13 || wParam == 27)
            return 0;
        return uint32_t(wParam & 0xFFFF);
    default:
        return 0;
    }
}
}  // namespace

bool InputWindowMessageHook(int64_t* result, void*, uint32_t message, uint64_t wParam, int64_t lParam)
{
    auto* manager = static_cast<Win32InputDeviceManager*>(InputDeviceManager::Get());
    if (!manager)
        return false;
    {
        fScopedLock lock(manager->Lock());
        if (manager->MouseRecordingFrameCopy() && message >= fWin::kWmMouseFirst && message <= fWin::kWmMouseWheel)
        {
            float wheel = 0.0f;
            if (message == fWin::kWmMouseWheel)
                wheel = float(fWin::SignedHighWord(int64_t(wParam))) / float(fWin::kWheelDelta);
            else
                manager->StoreCursorPosition(fWin::SignedLowWord(lParam), fWin::SignedHighWord(lParam));
            manager->RecordMouseEvent(message, uint32_t(wParam), wheel);
        }
    }
    if (WindowMessageMouse* mouse = manager->MessageMouse())
        mouse->QueueMessage(message, wParam, lParam);

    if (message == fWin::kWmKillFocus)
    {
        // Keys released while another window has the focus send no key-up here: the next
        // letter after coming back must not read as a control code.
        g_ctrlDown = false;
        g_shiftDown = false;
        manager->NoteFocusLost();
        return false;
    }
    if (message == fWin::kWmKeyDown || message == fWin::kWmKeyUp)
        TrackModifiers(message, wParam);
    const uint32_t code = CodeOfMessage(message, wParam);
    if (!code)
        return false;
    DirectInputKeyboard* keyboard = manager->Keyboard();
    if (!keyboard)
        return false;
    keyboard->PushCode(code);
    if (result)
        *result = 0;
    return true;
}
