// KESTRO_INPUT_SCRIPT: timed input events for the headless back ends, so that a run of park hours
// can be played as a user would. Each line is "<when> <event>", when being "frame N" (park frames)
// or "hour H" / "hour H+N" (N frames into the H-th park hour); '#' starts a comment. Events:
//   key <Key_Name> down|up|press        a keyboard key
//   type <text>                          letters, digits and spaces typed one key press each, two
//                                        frames apart, capitals with the left shift held (the
//                                        words joined by one space)
//   mouse Button1..Button4 down|up|press a mouse button
//   wheel <notches>                      the mouse wheel (signed whole notches)
//   uv <u> <v>                           the cursor to that window position (each kept to 0..1)
//   pad <But_Name> down|up|press         a button of the first game pad (connected by its first event)
//   pad <Axis_Name> <value>              a stick (-1..1) or trigger (0..1) of that pad, kept to its range
// A press goes down at its frame and up at the next. After a cursor move the script waits until the
// game has the cursor at its new place (the move travels through the window thread's queue, the
// buttons reach the input device at once: a click sent before the move arrived would land where
// the cursor was), so the events after it keep their spacing from the move's arrival; the wait
// ends after kCursorWaitFrames park frames in any case. On the headless window back end a key also
// reaches the main window as its key messages and, going down, the character it types, as the
// keyboard of a real window gives both. Frame thread.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include "kestro/src/platform/PlatformInput.h"

#include <cstdint>
#include <string>
#include <vector>

class ParkInputScript
{
public:
    // Null when the variable is not set; a script that cannot be read or parsed logs why and
    // answers `failed`.
    static ParkInputScript* FromEnvironment(bool& failed);
    // Parses a script's text; false names the first bad line in `error`.
    bool Parse(const char* text, fStringA& error);

    // One park frame of park hour `hour` (1 for the first): queues the events now due.
    void Step(uint32_t hour);

    static constexpr uint32_t kCursorWaitFrames = 600;

    uint64_t EventCount() const { return m_events.size(); }
    uint64_t Sent() const { return m_sent; }

private:
    enum class EventKind : uint8_t
    {
        Key,
        MouseButton,
        Wheel,
        Cursor,
        PadButton,
        PadAxis,
    };
    struct Event
    {
        bool byHour = false;
        uint32_t hour = 0;
        uint64_t frame = 0;  // park frames, or frames into the hour
        EventKind kind = EventKind::Key;
        uint32_t scanCode = 0;  // a key's scan code, a mouse button's index, a pad control's index
        bool down = false;
        float x = 0.0f;  // the wheel's notches, the cursor's u, a pad axis's value
        float y = 0.0f;  // the cursor's v
        bool done = false;
    };
    // The event words after "<when> <at>"; false when they are not one of the forms above.
    static bool ParseEvent(std::vector<std::string>& words, Event& e, std::string& action);
    // "type": the presses of the text's keys from `first` on; false for a character without a key.
    bool AddTyped(const std::vector<std::string>& words, const Event& first);
    void Send(const Event& e);
    // The key's messages to the headless main window, when there is one.
    void PostKeyMessages(uint32_t scanCode, bool down);

    // True once the game's recorded cursor is at (m_cursorX, m_cursorY) in client pixels, or when
    // there is no input device manager to record it.
    bool CursorArrived() const;

    std::vector<Event> m_events;
    uint64_t m_frames = 0;      // the script's own clock: it stands while a cursor move travels
    uint64_t m_parkFrames = 0;  // park frames seen, for the log
    bool m_cursorTravelling = false;
    int32_t m_cursorX = 0, m_cursorY = 0;
    uint32_t m_cursorWaited = 0;
    uint32_t m_hour = 0;
    uint64_t m_hourStart = 0;
    uint64_t m_sent = 0;
    // The first pad's state as the script has set it so far.
    PlatformPadState m_pad;
    // The keys down as the script has sent them, by virtual key (0x80 down), for the characters.
    uint8_t m_keyState[256] = {};
};
