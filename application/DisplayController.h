// The application's display: the adapter list and display modes, the device with its back
// buffer and effect pool, the display settings and the pending display mode, and the host render
// lock. The device side runs on the render thread; SetDisplaySettings and the window handlers run
// on the game side and only store settings and the pending record.
#pragma once

#include "application/DisplaySettings.h"
#include "application/GraphicsDevice.h"
#include "interface/movies/DisplayChangeListener.h"

#include <cstdint>
#include <mutex>
#include <vector>

class fConfigManager;
class GraphicsDeviceLayer;

// The main window as display changes need it.
class DisplayWindow
{
public:
    virtual ~DisplayWindow() = default;
    virtual void* Handle() = 0;
    virtual bool IsForegroundOrFocus() = 0;
    virtual void MinimiseWithoutActivating() = 0;
    virtual bool IsShown() = 0;
    // False when the rectangle cannot be read.
    virtual bool GetRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) = 0;
    // The window's monitor id.
    virtual int32_t MonitorId() = 0;
    // Applies the size, mode and monitor; for full screen the remembered position is cleared,
    // for windowed the style is recomputed when the mode changed.
    virtual bool Apply(int32_t width, int32_t height, int32_t mode, int32_t monitor, bool modeChanged) = 0;
};

class DisplayController final : public movies::DisplayChangeSource
{
public:
    DisplayController(fConfigManager* config, GraphicsDeviceLayer* layer);
    ~DisplayController() override;
    DisplayController(const DisplayController&) = delete;
    DisplayController& operator=(const DisplayController&) = delete;

    // Render thread. 0, or the system error code to report (1 no capable device, 2 no display,
    // 0 for other failures is reported as kUnknownFailure).
    static constexpr uint32_t kNoError = 0xFFFFFFFFu;
    // The graphics back end asked for is not available (the layer logged why).
    static constexpr uint32_t kNoGraphicsBackEnd = 0xFFFFFFFEu;
    uint32_t CreateAdapterList();
    // True when the device exists (the application then runs).
    bool CreateDevice(DisplayWindow* window);
    void ReleaseDevice();

    // Game side; always true.
    bool SetDisplaySettings(const DisplaySettings& settings);
    // A window size that a malformed setting read as 0 takes the default size: no window or
    // swap chain can be made 0 pixels wide.
    void KeepUsableSize();
    // Render thread, at the start of a frame's render set-up.
    void ApplyPendingDisplayMode(DisplayWindow* window, bool quitRequested, bool backBufferChanged);
    bool ApplyDisplayMode(DisplayWindow* window, const DisplayModeRecord& record);
    // Main window handlers (game side).
    void OnWindowResized(int32_t width, int32_t height);
    void OnWindowMonitorChanged(int32_t monitorId);
    // The main window's focus and activation changes, seen on the game side. In full screen a
    // window that loses the focus or is deactivated (alt-tab) is minimised at the next render
    // set-up with its full-screen mode kept pending, so that coming back applies it again; being
    // activated again withdraws a minimise that has not happened yet. Windowed, they do nothing.
    void OnFullScreenFocusLost();
    void OnFullScreenDeactivated();
    void OnFullScreenActivated();

    // The platform host keeps the renderer from drawing while it holds the render lock.
    void HostLockRender();
    void HostUnlockRender();
    std::recursive_mutex& RenderLock() { return m_renderLock; }
    bool HostHoldsRender() const { return m_hostHolds; }

    DisplaySettings& Settings() { return m_settings; }
    DisplaySettings& Configurable() { return m_settings; }
    const DisplayModeRecord& CurrentMode() const { return m_current; }
    const DisplayModeRecord* PendingMode() const { return m_pendingSet ? &m_pending : nullptr; }
    const DisplayModeList& Modes() const { return m_modes; }
    GraphicsAdapterList* AdapterList() const { return m_adapterList; }
    GraphicsDevice* Device() const { return m_device; }
    GraphicsBackBuffer* BackBuffer() const { return m_backBuffer; }
    GraphicsEffectPool* EffectPool() const { return m_effectPool; }
    uint32_t BackBufferWidth() const override { return m_backBufferWidth; }
    uint32_t BackBufferHeight() const override { return m_backBufferHeight; }
    float AspectRatio() const { return m_aspectRatio; }
    void SetDeviceFrameBegan(bool began) { m_deviceFrameBegan = began; }
    void RequestMinimise() { m_minimisePending = true; }
    void SetDeviceStartFlags(uint8_t a, uint8_t b)
    {
        m_startFlags[0] = a;
        m_startFlags[1] = b;
    }

    // Those told of every new back buffer size (not owned; each is added once). Any thread.
    void AddChangeListener(movies::DisplayChangeListener* listener) override;
    void RemoveChangeListener(movies::DisplayChangeListener* listener) override;

    // The process-wide aspect ratio (4/3 until a device exists).
    static float& ProcessAspectRatio();

private:
    void ClampIndices();
    DisplayModeRecord ComputeRecord() const;
    bool WantsFullScreen() const { return m_pendingSet ? m_pending.screenMode == 1 : m_current.screenMode == 1; }
    void LeaveFullScreenForNow();
    void StoreCustom();
    void TakeBackBuffer(GraphicsBackBuffer* buffer);

    fConfigManager* m_config;
    GraphicsDeviceLayer* m_layer;
    DisplaySettings m_settings;
    DisplayModeRecord m_current;
    DisplayModeRecord m_pending;
    bool m_pendingSet = false;
    bool m_minimisePending = false;
    bool m_deviceFrameBegan = false;
    uint8_t m_startFlags[2] = {0, 0};
    DisplayModeList m_modes;
    GraphicsAdapterList* m_adapterList = nullptr;
    GraphicsDevice* m_device = nullptr;
    GraphicsBackBuffer* m_backBuffer = nullptr;
    GraphicsEffectPool* m_effectPool = nullptr;
    uint32_t m_backBufferWidth = 0;
    uint32_t m_backBufferHeight = 0;
    float m_aspectRatio = 4.0f / 3.0f;
    std::recursive_mutex m_renderLock;
    std::mutex m_listenerLock;
    std::vector<movies::DisplayChangeListener*> m_listeners;
    std::mutex m_hostFlagLock;
    bool m_hostHolds = false;
};
