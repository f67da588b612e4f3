// The application shell's main window: the window-system and cursor-system uses that start-up
// takes, the main window made on the window thread, and the shell's listeners on its events.
// Events arrive on the window thread; the state they leave is read from the game side.
#pragma once

#include "kestro/src/core/window/fWindowDesc.h"
#include "kestro/src/core/window/fWindowEventList.h"

#include <atomic>
#include <cstdint>

class fWindow;

class BaseGameMainWindow
{
public:
    // Called on the window thread when the window asks to close and no quit has been requested yet.
    using QuitRequest = void (*)(void* user);

    BaseGameMainWindow() = default;
    ~BaseGameMainWindow() { Shutdown(); }
    BaseGameMainWindow(const BaseGameMainWindow&) = delete;
    BaseGameMainWindow& operator=(const BaseGameMainWindow&) = delete;

    // Start-up's window steps: takes a window-system use (the first starts it), builds the main
    // description ("OrvaneApp", 640 by 480, windowed, visible, on the primary monitor) and takes a
    // cursor-system use (the first creates it). False when the window system cannot start.
    bool Init(bool centreOnMonitor);
    // Game side: makes the window on the window thread and connects the listeners. A window that
    // cannot be made is a fatal system error (SysErrCode_NoWindow) that ends the program.
    fWindow* CreateMainWindow();
    // Destroys the main window and gives back the uses taken by Init; safe to call twice.
    void Shutdown();

    void SetQuitRequest(QuitRequest request, void* user);

    fWindow* Window() const { return m_window; }
    fWindowDesc& Desc() { return m_desc; }
    bool QuitRequested() const { return m_quitRequested.load(std::memory_order_acquire); }
    bool HasFocus() const { return m_focused.load(std::memory_order_acquire); }
    bool IsActive() const { return m_active.load(std::memory_order_acquire); }
    // Client size and position (relative to monitor) from the last Resized and Moved events.
    int32_t Width() const { return m_width.load(std::memory_order_acquire); }
    int32_t Height() const { return m_height.load(std::memory_order_acquire); }
    int32_t MonitorIndex() const { return m_monitor.load(std::memory_order_acquire); }
    uint32_t CloseRequests() const { return m_closeRequests.load(std::memory_order_acquire); }

private:
    // One node per event list: a node sits in one list at a time.
    class Link final : public fWindowEventListener
    {
    public:
        void OnWindowEvent(const fWindowEventArgs& args) override;
        BaseGameMainWindow* owner = nullptr;
    };
    static constexpr uint32_t kLinkCount = 7;
    static const fWindowEvent kLinkedEvents[kLinkCount];

    void OnEvent(const fWindowEventArgs& args);
    void DisconnectLinks();

    fWindowDesc m_desc;
    fWindow* m_window = nullptr;
    Link m_links[kLinkCount];
    bool m_tookWindowSystem = false;
    bool m_tookCursorSystem = false;
    QuitRequest m_quitRequest = nullptr;
    void* m_quitUser = nullptr;
    std::atomic<bool> m_quitRequested{false};
    std::atomic<bool> m_focused{false};
    std::atomic<bool> m_active{false};
    std::atomic<int32_t> m_width{0};
    std::atomic<int32_t> m_height{0};
    std::atomic<int32_t> m_monitor{-1};
    std::atomic<uint32_t> m_closeRequests{0};
};
