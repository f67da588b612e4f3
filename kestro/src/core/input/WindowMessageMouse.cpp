/*
 * Carries mouse changes from window messages to the device's values through a small locked queue.
 * QueueMessage translates a message into value index and new value, and ApplyQueue later plays the
 * entries back in order and empties the queue.
 */
#include "kestro/src/core/input/WindowMessageMouse.h"

#include "kestro/src/core/input/InputDeviceManager.h"
#include "kestro/src/platform/WindowConstants.h"

#include <atomic>

namespace
{
// One total for the process, as wheel positions are not per device.
std::atomic<int32_t> g_wheelTotal{0};
}

void WindowMessageMouse::QueueMessage(uint32_t message, uint64_t wParam, int64_t lParam)
{
    fScopedLock lock(m_lock);
    // A move needs two entries, and the array has one place beyond the limit: with 30 queued, x
    // and y still both fit. At 31 the whole message is dropped.
    if (m_queued >= kQueueLimit)
        return;
    auto push = [this](uint32_t index, float value) {
        if (m_queued < kQueueLimit + 1)
            m_queue[m_queued++] = Entry{index, value};
    };
    switch (message)
    {
    case fWin::kWmMouseMove:
        push(4, float(fWin::LowWord(uint64_t(lParam))));
        push(5, float(fWin::HighWord(uint64_t(lParam))));
        break;
    case fWin::kWmLButtonDown: push(0, 1.0f); break;
    case fWin::kWmLButtonUp: push(0, 0.0f); break;
    case fWin::kWmRButtonDown: push(1, 1.0f); break;
    case fWin::kWmRButtonUp: push(1, 0.0f); break;
    case fWin::kWmMButtonDown: push(2, 1.0f); break;
    case fWin::kWmMButtonUp: push(2, 0.0f); break;
    case fWin::kWmMouseWheel:
        // The entry carries the running total, not the step: from 0, one notch up queues 120 and
        // one back queues 0.
        push(6, float(g_wheelTotal += fWin::SignedHighWord(int64_t(wParam))));
        break;
    default:
        break;
    }
}

void WindowMessageMouse::ApplyQueue(InputDeviceManager& manager)
{
    // Held through the bindings too, so a message arriving meanwhile waits and joins the next
    // batch.
    fScopedLock lock(m_lock);
    for (uint32_t i = 0; i < m_queued; ++i)
    {
        if (m_queue[i].index < m_count)
            m_values[m_queue[i].index] = m_queue[i].value;
        manager.UpdateBindings(0.0f);
    }
    m_queued = 0;
}
