// An input manager over the headless input back end, inside a headless window system whose main
// window has the focus; the test's thread is window, game and enumeration thread at once.
#pragma once

#include "core/window/WindowTestFixture.h"
#include "kestro/src/core/input/DirectInputKeyboard.h"
#include "kestro/src/core/input/Win32InputDeviceManager.h"
#include "kestro/src/platform/PlatformInput.h"
#include "kestro/src/platform/PlatformInputHeadless.h"

class InputFixture : public WindowSystemFixture
{
protected:
    void SetUp() override
    {
        WindowSystemFixture::SetUp();
        input = PlatformInput::Headless();
        input->Reset();
        PlatformInput::Set(input);
        main = CreateWindow();
        ASSERT_NE(main, nullptr);
        headless->SetFocusWindow(main->handle);
        Pump();
    }
    void TearDown() override
    {
        InputDeviceManager::Destroy();
        WindowSystemFixture::TearDown();
    }

    Win32InputDeviceManager* Start(bool messageMouse = false)
    {
        if (!InputDeviceManager::Create())
            return nullptr;
        manager = static_cast<Win32InputDeviceManager*>(InputDeviceManager::Get());
        if (messageMouse)
        {
            manager->windowMessageMouseSwitch = true;
            manager->Init();
        }
        manager->EnumerateDevices();
        return manager;
    }

    // One frame: messages delivered, then the game thread's update.
    void Frame(float dt = 1.0f / 30.0f)
    {
        Pump();
        manager->FrameUpdate(dt);
    }

    void Key(uint32_t scanCode, bool down) { input->PushEvent(PlatformInputHeadless::kKeyboardId, scanCode, down ? 0x80 : 0); }
    void Send(uint32_t message, uint64_t wParam, int64_t lParam = 0) { headless->Inject(main->handle, message, wParam, lParam); }

    static InputControlId KeyId(uint32_t scanCode)
    {
        return InputIds::kKindKeyboard | InputIds::kSlotKeyboard | DirectInputKeyboard::ValueOfScanCode(scanCode);
    }

    PlatformInputHeadless* input = nullptr;
    Win32InputDeviceManager* manager = nullptr;
    fWindow* main = nullptr;
};
