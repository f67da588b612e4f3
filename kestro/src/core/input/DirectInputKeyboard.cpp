/*
 * Turns keyboard events into per-key values and keeps a separate queue of typed codes. ReadEvents
 * merges device events with injected ones, and HandleEvent maps each scan code to a value and
 * records the key's state. InjectKey feeds both routes: an event for the next read and, for a
 * press, a text code that TakeText later collects. Its character translation relies on the key
 * state left by HandleEvent, so it reflects the events handled so far.
 */
#include "kestro/src/core/input/DirectInputKeyboard.h"

#include "kestro/src/core/input/InputKeyboardLayout.h"
#include "kestro/src/core/input/InputTypedCodes.h"
#include "kestro/src/platform/KeyConstants.h"

#include <ctime>

namespace
{
// Scan codes of values 84-144; values 0-83 are their own scan code, 145 and 146 have none.
constexpr uint8_t kUpperCodes[61] = {86,  87,  88,  100, 101, 102, 112, 115, 121, 123, 125, 126, 141, 144, 145, 146,
                                     147, 148, 149, 150, 151, 153, 156, 157, 160, 161, 162, 164, 174, 176, 178, 179,
                                     181, 183, 184, 197, 199, 200, 201, 203, 205, 207, 208, 209, 210, 211, 219, 220,
                                     221, 222, 223, 227, 229, 230, 231, 232, 233, 234, 235, 236, 237};

// Inverts ScanCodeOfValue. Where values share a scan code the highest index stays: those without a
// code report 0, so they replace value 0 in that entry.
struct ReverseTable
{
    uint8_t valueOf[256] = {};
    ReverseTable()
    {
        for (uint32_t i = 0; i < DirectInputKeyboard::kValueCount; ++i)
            valueOf[DirectInputKeyboard::ScanCodeOfValue(i)] = uint8_t(i);
    }
};

uint32_t KeyboardTickCount()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}
}  // namespace

uint32_t DirectInputKeyboard::ScanCodeOfValue(uint32_t index)
{
    if (index <= 83)
        return index;
    // Index 84 reads the first table entry, 86, and index 144 the last, 237.
    if (index <= 144)
        return kUpperCodes[index - 84];
    return 0;
}

// The table is built on the first call. A scan code without a value, or beyond 255, answers 0, the
// same as a real index.
uint32_t DirectInputKeyboard::ValueOfScanCode(uint32_t scanCode)
{
    static const ReverseTable table;
    return scanCode < 256 ? table.valueOf[scanCode] : 0;
}

// Zero means the key has no special code, which sends InjectKey on to character translation.
uint32_t DirectInputKeyboard::SpecialCodeOfKey(uint32_t vk)
{
    switch (vk)
    {
    case fVk::kBack: return InputCodes::kBackspace;
    case fVk::kDelete: return InputCodes::kDelete;
    case fVk::kReturn: return InputCodes::kEnter;
    case fVk::kUp: return InputCodes::kUp;
    case fVk::kDown: return InputCodes::kDown;
    case fVk::kLeft: return InputCodes::kLeft;
    case fVk::kRight: return InputCodes::kRight;
    case fVk::kEscape: return InputCodes::kEscape;
    case fVk::kHome: return InputCodes::kHome;
    case fVk::kEnd: return InputCodes::kEnd;
    case fVk::kPrior: return InputCodes::kPageUp;
    case fVk::kNext: return InputCodes::kPageDown;
    case fVk::kControl: return InputCodes::kCtrlPressed;
    case fVk::kShift: return InputCodes::kShiftPressed;
    case fVk::kInsert: return InputCodes::kInsert;
    case fVk::kMenu: return InputCodes::kAltPressed;
    case fVk::kTab: return InputCodes::kTab;
    default:
        // Relies on both sets of function-key codes being consecutive: F3 is two past F1 in each.
        if (vk >= fVk::kF1 && vk <= fVk::kF12)
            return InputCodes::kF1 + (vk - fVk::kF1);
        return 0;
    }
}

DirectInputKeyboard::DirectInputKeyboard(PlatformInputBackend* backend, const PlatformInputDeviceInfo& info)
    : DirectInputDevice(backend, info, InputIds::kKindKeyboard, InputIds::kSlotKeyboard, kValueCount)
{
}

void DirectInputKeyboard::PushCode(uint32_t code)
{
    fScopedLock lock(m_codeLock);
    // At most kCodeQueueSize - 1 codes wait; once full, new ones are dropped and the older ones
    // kept.
    if (m_codeCount < kCodeQueueSize - 1)
        m_codes[m_codeCount++] = code;
}

// Replaces the contents of out with the waiting codes and a closing 0, so an empty queue yields
// just the 0. Copying and resetting under one lock keeps a code pushed meanwhile from being lost.
void DirectInputKeyboard::TakeText(fArray<uint32_t>& out)
{
    fScopedLock lock(m_codeLock);
    out.Clear();
    for (uint32_t i = 0; i < m_codeCount; ++i)
        out.PushBack(m_codes[i]);
    out.PushBack(0);
    m_codeCount = 0;
}

void DirectInputKeyboard::InjectKey(uint32_t vk, bool down)
{
    const uint32_t scan = InputKeyboardLayout::VirtualKeyToScanCode(vk);
    // A full list drops the key event, but a press still yields its text code below.
    if (m_injected.Count() < kMaxInjected)
    {
        PlatformInputEvent e;
        e.offset = scan;
        e.data = down ? 0x80 : 0;
        e.timeStamp = KeyboardTickCount();
        m_injected.PushBack(e);
    }
    if (!down)
        return;
    if (const uint32_t special = SpecialCodeOfKey(vk))
    {
        PushCode(special);
        return;
    }
    char c = 0;
    // Only a result of exactly one character is queued. The cast stops sign extension: byte 0xE9
    // becomes 233, not 0xFFFFFFE9.
    if (InputKeyboardLayout::ToAscii(vk, m_keyState, &c) == 1)
        PushCode(uint8_t(c));
}

// Device events go first and injected ones fill the rest: with 1020 read and 10 injected, 4 are
// delivered and 6 wait. Injected keys arrive even when the device is inactive and reads 0.
uint32_t DirectInputKeyboard::ReadEvents(PlatformInputEvent* buffer)
{
    uint32_t n = ReadDeviceEvents(buffer, kEventBuffer);
    uint64_t taken = 0;
    while (taken < m_injected.Count() && n < kEventBuffer)
        buffer[n++] = m_injected[taken++];
    // What did not fit waits, in order, for the next frame.
    if (taken)
        m_injected.Erase(m_injected.begin(), m_injected.begin() + taken);
    return n;
}

void DirectInputKeyboard::HandleEvent(const PlatformInputEvent& e, bool)
{
    const uint32_t index = ValueOfScanCode(e.offset);
    if (index < m_count)
        m_values[index] = (e.data & 0x80) ? 1.0f : 0.0f;
    const uint32_t vk = InputKeyboardLayout::ScanCodeToVirtualKey(e.offset);
    // The raw byte is kept, with bit 0x80 marking a held key, for InjectKey's character
    // translation.
    if (vk)
        m_keyState[vk] = uint8_t(e.data);
}
