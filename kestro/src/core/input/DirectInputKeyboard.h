// The system keyboard ("Keyboard"): 147 key values by scan code, the typed-code queue that the
// window-message hook fills, and key injection for on-screen keyboards. The typed-code queue has
// its own lock (the hook writes it on the window thread); injected keys and the key state
// belong to the game thread.
#pragma once

#include "kestro/src/core/input/DirectInputDevice.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/core/containers/fArray.h"

// The keyboard's key-injection interface.
class InputKeyInjector
{
public:
    // Appends a typed code unless 63 are queued.
    virtual void PushCode(uint32_t code) = 0;
    // A synthetic key event, and on key-down the code the key types.
    virtual void InjectKey(uint32_t vk, bool down) = 0;
    virtual ~InputKeyInjector() = default;
};

class DirectInputKeyboard final : public DirectInputDevice, public InputKeyInjector
{
public:
    static constexpr uint32_t kValueCount = 147;
    static constexpr uint32_t kCodeQueueSize = 64;  // holds at most 63
    static constexpr uint32_t kMaxInjected = 1024;

    DirectInputKeyboard(PlatformInputBackend* backend, const PlatformInputDeviceInfo& info);

    // The scan code of value i (0 for the two values without one).
    static uint32_t ScanCodeOfValue(uint32_t index);
    // The value index of a scan code (0 for scan codes without a value).
    static uint32_t ValueOfScanCode(uint32_t scanCode);
    // The special code of a key-down, or 0.
    static uint32_t SpecialCodeOfKey(uint32_t vk);

    void PushCode(uint32_t code) override;
    void InjectKey(uint32_t vk, bool down) override;
    // Empties `out`, appends the queued codes and a 0, and empties the queue.
    void TakeText(fArray<uint32_t>& out);

    // Device events, then pending injected ones while the batch stays below 1024.
    uint32_t ReadEvents(PlatformInputEvent* buffer) override;
    void HandleEvent(const PlatformInputEvent& e, bool clear) override;

    const uint8_t* KeyState() const { return m_keyState; }

private:
    fCriticalSection m_codeLock;
    uint32_t m_codes[kCodeQueueSize] = {};
    uint32_t m_codeCount = 0;
    fArray<PlatformInputEvent> m_injected;
    uint8_t m_keyState[256] = {};
};
