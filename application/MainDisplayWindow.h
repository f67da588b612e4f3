// The main window as display changes see it, over the engine window and the window back end:
// focus, minimising and the rectangle come from the back end (SDL2 or the headless recorder).
#pragma once

#include "application/DisplayController.h"

class fWindow;

class MainDisplayWindow final : public DisplayWindow
{
public:
    explicit MainDisplayWindow(fWindow* window) : m_window(window) {}

    void* Handle() override;
    bool IsForegroundOrFocus() override;
    void MinimiseWithoutActivating() override;
    bool IsShown() override;
    bool GetRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) override;
    int32_t MonitorId() override;
    // Applied on the window thread.
    bool Apply(int32_t width, int32_t height, int32_t mode, int32_t monitor, bool modeChanged) override;

private:
    fWindow* m_window;
};
