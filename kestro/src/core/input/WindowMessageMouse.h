// The mouse fed purely from window messages ("MouseFromWM"): buttons 0-2, cursor x and y in
// client pixels, and the process-wide wheel total (120 per notch). The hook queues changes on
// the window thread; the game thread applies them one by one, evaluating the bindings after
// each, so a press and a release between two frames both count.
#pragma once

#include "kestro/src/core/input/InputControlId.h"
#include "kestro/src/core/input/InputDevice.h"
#include "kestro/src/core/threads/fCriticalSection.h"

class InputDeviceManager;

class WindowMessageMouse final : public InputValueDevice
{
public:
    static constexpr uint32_t kValueCount = 7;
    static constexpr uint32_t kQueueLimit = 31;

    WindowMessageMouse() : InputValueDevice(kValueCount) {}
    const char* GetName() const override { return "MouseFromWM"; }
    uint32_t GetKind() const override { return InputIds::kKindWindowMessageMouse; }

    void QueueMessage(uint32_t message, uint64_t wParam, int64_t lParam);
    void ApplyQueue(InputDeviceManager& manager);

private:
    struct Entry
    {
        uint32_t index;
        float value;
    };
    fCriticalSection m_lock;
    Entry m_queue[kQueueLimit + 1] = {};
    uint32_t m_queued = 0;
};
