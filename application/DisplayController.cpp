// Display modes: creation on the render thread, pending changes, and the window's own changes.
#include "application/DisplayController.h"

#include "application/ShellCallLog.h"
#include "application/fConfigManager.h"
#include "render/views/CameraComponentManager.h"

#include <algorithm>

// Keeps the display device in step with the wanted settings. CreateAdapterList fills the mode
// list, and CreateDevice needs it to turn the settings into a record of list indices and start the
// device. Later changes go through SetDisplaySettings, which leaves a pending record, and
// ApplyPendingDisplayMode, which applies it in a begun device frame and makes it current on
// success. Window events edit the settings or queue the current record again. Taking a back buffer
// publishes its size and aspect ratio to the listeners and cameras.
DisplayController::DisplayController(fConfigManager* config, GraphicsDeviceLayer* layer)
    : m_config(config), m_layer(layer)
{
}

DisplayController::~DisplayController() { ReleaseDevice(); }

// The world's cameras read the same value.
float& DisplayController::ProcessAspectRatio() { return CameraDisplayAspect(); }

// Fills m_modes from the layer's adapters. A missing layer gives 0, as does a null list unless the
// layer reports its back end unavailable. On results 1 and 2 the list stays held until
// CreateDevice fails or ReleaseDevice runs.
uint32_t DisplayController::CreateAdapterList()
{
    m_adapterList = m_layer ? m_layer->CreateAdapterList() : nullptr;
    if (!m_adapterList)
        return m_layer && m_layer->BackEndUnavailable() ? kNoGraphicsBackEnd : 0;
    if (!m_adapterList->deviceAdapters)
        return 2;
    switch (m_modes.Build(*m_adapterList->deviceAdapters))
    {
    case DisplayModeList::kBuilt:
        return kNoError;
    case DisplayModeList::kNoCapableAdapter:
        return 1;
    case DisplayModeList::kNoOutput:
        return 2;
    }
    return 0;
}

// Width and height are repaired separately: 1280 by 0 keeps its 1280 and takes the default height.
void DisplayController::KeepUsableSize()
{
    const DisplaySettings defaults;
    if (m_settings.width == 0)
        m_settings.width = defaults.width;
    if (m_settings.height == 0)
        m_settings.height = defaults.height;
}

void DisplayController::ClampIndices()
{
    KeepUsableSize();
    const uint64_t adapters = m_modes.AdapterCount();
    // With no adapters the unsigned count minus one would wrap round and let any index through.
    if (adapters == 0)
    {
        m_settings.adapter = 0;
        m_settings.output = 0;
        return;
    }
    if (m_settings.adapter > adapters - 1)
        m_settings.adapter = uint32_t(adapters - 1);
    // Outputs are counted for the adapter already clamped above. With two adapters, index 3
    // becomes 1, and the output is then limited to what adapter 1 has.
    const uint64_t outputs = m_modes.OutputCount(m_settings.adapter);
    if (outputs == 0)
        m_settings.output = 0;
    else if (m_settings.output > outputs - 1)
        m_settings.output = uint32_t(outputs - 1);
}

// Each lookup builds on the one before: the mode index belongs to the adapter and output, the rate
// index to that mode. The indices should be clamped first. Width and height are not stored, so
// sizes that resolve to the same indices give equal records.
DisplayModeRecord DisplayController::ComputeRecord() const
{
    DisplayModeRecord r;
    r.adapter = m_settings.adapter;
    r.output = m_settings.output;
    r.mode = m_modes.FindResolutionIndex(r.adapter, r.output, m_settings.width, m_settings.height);
    r.rate = m_modes.FindRefreshRateIndex(r.adapter, r.output, r.mode, m_settings.refreshNumerator,
                                          m_settings.refreshDenominator);
    r.screenMode = m_settings.windowMode;
    r.flags[0] = m_settings.vsync;
    r.flags[1] = true;
    return r;
}

// Takes a reference of its own, given back when the buffer is replaced or released. A null buffer
// drops the held one but leaves the last size and aspect ratio standing.
void DisplayController::TakeBackBuffer(GraphicsBackBuffer* buffer)
{
    if (m_backBuffer)
        m_backBuffer->Release();
    m_backBuffer = buffer;
    if (!buffer)
        return;
    buffer->AddRef();
    m_backBufferWidth = buffer->width;
    m_backBufferHeight = buffer->height;
    if (m_backBufferHeight)
        m_aspectRatio = float(m_backBufferWidth) / float(m_backBufferHeight);
    ProcessAspectRatio() = m_aspectRatio;
    // Listeners run under this lock, so OnDisplayResized must not add or remove a listener: that
    // would take the same mutex again.
    std::lock_guard<std::mutex> lock(m_listenerLock);
    for (movies::DisplayChangeListener* listener : m_listeners)
        listener->OnDisplayResized(m_backBufferWidth, m_backBufferHeight);
}

void DisplayController::AddChangeListener(movies::DisplayChangeListener* listener)
{
    std::lock_guard<std::mutex> lock(m_listenerLock);
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void DisplayController::RemoveChangeListener(movies::DisplayChangeListener* listener)
{
    // Waits for a notification in progress, so after the return the removed listener gets no
    // further call unless it is added again.
    std::lock_guard<std::mutex> lock(m_listenerLock);
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

bool DisplayController::CreateDevice(DisplayWindow* window)
{
    if (window)
    {
        ClampIndices();
        m_current = ComputeRecord();
        if (m_settings.height)
            m_aspectRatio = float(m_settings.width) / float(m_settings.height);
        GraphicsDisplayParameters p;
        p.window = window->Handle();
        p.adapter = m_modes.DeviceAdapterIndex(m_current.adapter);
        p.output = m_current.output;
        // A found mode supplies the size, and the refresh rate too if its index is in range.
        // Otherwise the settings' size is used and the refresh stays at the parameters' default.
        if (const DisplayMode* r = m_modes.Mode(m_current.adapter, m_current.output, m_current.mode))
        {
            p.width = r->width;
            p.height = r->height;
            if (m_current.rate < r->refreshRates.Count())
                p.refresh = {r->refreshRates[m_current.rate].numerator, r->refreshRates[m_current.rate].denominator};
        }
        else
        {
            p.width = uint32_t(m_settings.width);
            p.height = uint32_t(m_settings.height);
        }
        p.windowMode = m_current.screenMode;
        p.flags[0] = m_current.flags[0];
        p.flags[1] = m_current.flags[1];
        p.startFlags[0] = m_startFlags[0];
        p.startFlags[1] = m_startFlags[1];
        m_device = m_layer ? m_layer->CreateDeviceAndSwapChain(m_adapterList, p) : nullptr;
    }
    ProcessAspectRatio() = m_aspectRatio;
    // Failure gives the adapter list back, so another attempt needs CreateAdapterList first;
    // otherwise the layer would be handed a null list.
    if (!m_device)
    {
        if (m_adapterList)
            m_adapterList->Release();
        m_adapterList = nullptr;
        return false;
    }
    TakeBackBuffer(m_device->BackBuffer());
    m_effectPool = m_layer->CreateEffectPool(m_device);
    return true;
}

// Releases in the reverse of the order of creation. Clearing the pointers makes a second call,
// such as the destructor's, do nothing.
void DisplayController::ReleaseDevice()
{
    if (m_effectPool)
    {
        ShellCallLog::Record("Device.ReleaseEffectPool");
        m_effectPool->Release();
        m_effectPool = nullptr;
    }
    for (GraphicsObject** object : {reinterpret_cast<GraphicsObject**>(&m_backBuffer),
                                    reinterpret_cast<GraphicsObject**>(&m_device),
                                    reinterpret_cast<GraphicsObject**>(&m_adapterList)})
    {
        if (*object)
            (*object)->Release();
        *object = nullptr;
    }
}

void DisplayController::StoreCustom()
{
    if (m_config)
        m_config->StoreAsCustom(&m_settings);
}

bool DisplayController::SetDisplaySettings(const DisplaySettings& settings)
{
    // Must be worked out before the old settings are overwritten. A change from mode 1 to mode 0
    // counts; a new size while already windowed does not, and keeps the requested size.
    const bool toWindowed = settings.windowMode == 0 && m_settings.windowMode != 0;
    m_settings = settings;
    if (toWindowed)
    {
        // Leaving full screen takes the window size of the "Default" preset, not the request.
        DisplaySettings defaults;
        if (m_config)
            if (fConfigGroup* group = m_config->LookupGroup(DisplaySettings::kGroup))
                group->ApplyPreset(&defaults, fStringA(DisplaySettings::kDefaultPreset));
        m_settings.width = defaults.width;
        m_settings.height = defaults.height;
    }
    // Clamped before storing, so the custom preset receives the corrected values.
    ClampIndices();
    StoreCustom();
    const DisplayModeRecord record = ComputeRecord();
    if (record == m_current)
        return true;
    m_pending = record;
    m_pendingSet = true;
    return true;
}

// Runs at most once per begun device frame, as the flag is cleared at the end. A failed change
// stays pending and is tried again in a later frame; without a window the record becomes current
// with no device work.
void DisplayController::ApplyPendingDisplayMode(DisplayWindow* window, bool quitRequested, bool backBufferChanged)
{
    if (quitRequested || !m_deviceFrameBegan)
        return;
    if (m_pendingSet)
    {
        if (!window)
        {
            m_current = m_pending;
            m_pendingSet = false;
        }
        else if (ApplyDisplayMode(window, m_pending))
        {
            m_current = m_pending;
            m_pendingSet = false;
        }
    }
    if (backBufferChanged && m_device && m_device->BackBuffer())
        TakeBackBuffer(m_device->BackBuffer());
    m_deviceFrameBegan = false;
}

bool DisplayController::ApplyDisplayMode(DisplayWindow* window, const DisplayModeRecord& record)
{
    int32_t mode = record.screenMode;
    bool minimiseAfter = false;
    if (mode == 1 && (!window->IsForegroundOrFocus() || m_minimisePending))
    {
        // Full screen in the background: stay windowed and out of the way until focus returns.
        mode = 0;
        minimiseAfter = true;
    }
    m_minimisePending = false;

    GraphicsDisplayParameters p;
    p.window = window->Handle();
    p.adapter = m_modes.DeviceAdapterIndex(record.adapter);
    p.output = record.output;
    const DisplayMode* r = m_modes.Mode(record.adapter, record.output, record.mode);
    p.width = r ? r->width : m_settings.width;
    p.height = r ? r->height : m_settings.height;
    if (r && record.rate < r->refreshRates.Count())
        p.refresh = {r->refreshRates[record.rate].numerator, r->refreshRates[record.rate].denominator};
    p.windowMode = mode;
    p.flags[0] = record.flags[0];
    p.flags[1] = record.flags[1];
    // The reference is dropped before the device changes mode, so the old buffer is not held from
    // here. The false returns below leave m_backBuffer null until a later TakeBackBuffer.
    if (m_backBuffer)
    {
        m_backBuffer->Release();
        m_backBuffer = nullptr;
    }
    if (!m_device || !m_device->ApplyDisplayMode(p))
        return false;
    if (minimiseAfter)
    {
        window->MinimiseWithoutActivating();
        return false;
    }

    const DisplayOutput* output = m_modes.Output(record.adapter, record.output);
    // Without an output, or with an id of -1, the window stays on the monitor it is on.
    const int32_t monitor = output && output->monitorId != -1 ? int32_t(output->monitorId) : window->MonitorId();
    int32_t width = int32_t(p.width), height = int32_t(p.height);
    if (mode == 0)
    {
        width = int32_t(m_settings.width);
        height = int32_t(m_settings.height);
    }
    // m_current still holds the old mode here, because the caller replaces it after success; the
    // last argument therefore tells whether the screen mode changes.
    window->Apply(width, height, mode, monitor, mode != m_current.screenMode);

    if (mode == 1)
    {
        int32_t l = 0, t = 0, rr = 0, b = 0;
        const bool placeholder = window->IsShown() && window->GetRect(l, t, rr, b) && l == -32000 && t == -32000 &&
                                 rr == -32000 && b == -32000;
        // Focus can be lost during the switch itself. False keeps the record pending, so full
        // screen is tried again.
        if (!window->IsForegroundOrFocus() || placeholder)
            return false;
    }
    // These values last if the device returns no buffer; otherwise TakeBackBuffer replaces them
    // with the buffer's own size.
    m_backBufferWidth = p.width;
    m_backBufferHeight = p.height;
    TakeBackBuffer(m_device->BackBuffer());
    return true;
}

void DisplayController::LeaveFullScreenForNow()
{
    if (!WantsFullScreen())
        return;
    RequestMinimise();
    // Queuing the current record makes the next apply run although no setting changed. A change
    // already waiting is kept.
    if (!m_pendingSet)
    {
        m_pending = m_current;
        m_pendingSet = true;
    }
}

void DisplayController::OnFullScreenFocusLost() { LeaveFullScreenForNow(); }

void DisplayController::OnFullScreenDeactivated() { LeaveFullScreenForNow(); }

void DisplayController::OnFullScreenActivated()
{
    // Cancels the minimise but not the pending record, which is still applied.
    if (WantsFullScreen())
        m_minimisePending = false;
}

void DisplayController::OnWindowResized(int32_t width, int32_t height)
{
    // Full-screen sizes are ignored, so they cannot overwrite the stored window size. Nothing is
    // queued for the device here.
    if (m_settings.windowMode != 0)
        return;
    m_settings.width = uint32_t(width);
    m_settings.height = uint32_t(height);
    StoreCustom();
}

void DisplayController::OnWindowMonitorChanged(int32_t monitorId)
{
    // An id of -1 marks an output without a monitor, so searching for it could match the wrong
    // one.
    if (monitorId == -1 || m_settings.windowMode != 0)
        return;
    const uint64_t outputs = m_modes.OutputCount(m_settings.adapter);
    for (uint64_t i = 0; i < outputs; ++i)
    {
        const DisplayOutput* o = m_modes.Output(m_settings.adapter, i);
        if (o->monitorId == monitorId)
        {
            if (i != m_settings.output)
            {
                m_settings.output = uint32_t(i);
                StoreCustom();
            }
            return;
        }
    }
}

// The flag lock is never held while the render lock is waited for, and the render lock is
// released outside it: one order only, so a second lock call cannot deadlock the unlock.
void DisplayController::HostLockRender()
{
    m_renderLock.lock();
    std::lock_guard<std::mutex> lock(m_hostFlagLock);
    if (m_hostHolds)
    {
        // Already held for the host: one hold is released by one unlock.
        m_renderLock.unlock();
        return;
    }
    m_hostHolds = true;
}

void DisplayController::HostUnlockRender()
{
    {
        std::lock_guard<std::mutex> lock(m_hostFlagLock);
        if (!m_hostHolds)
            return;
        // Cleared before the render lock is released. In the other order, a thread taking the lock
        // in between could see the flag set and give up its own hold.
        m_hostHolds = false;
    }
    m_renderLock.unlock();
}
