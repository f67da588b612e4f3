// Parsing and playing the input script through the headless input back end.
#include "Src/Game/Application/ParkInputScript.h"

#include "interface/input/InputCodeNames.h"
#include "kestro/src/core/input/DirectInputKeyboard.h"
#include "kestro/src/core/input/InputDeviceManager.h"
#include "kestro/src/core/input/InputKeyboardLayout.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/window/fWindow.h"
#include "kestro/src/core/window/fWindowSystem.h"
#include "kestro/src/platform/PlatformInput.h"
#include "kestro/src/platform/PlatformInputHeadless.h"
#include "kestro/src/platform/PlatformWindow.h"
#include "kestro/src/platform/PlatformWindowHeadless.h"
#include "kestro/src/platform/WindowConstants.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

// Plays a text script of keyboard, mouse and pad events into the headless back ends, frame by
// frame. FromEnvironment reads the file and Parse turns its lines into a flat event list, with
// "press" and "type" expanded into separate downs and ups. Step runs once per active park frame,
// finds the events that are due and hands them to Send. Script time is counted in m_frames, which
// stands still while a cursor move is on its way; m_parkFrames goes on counting and serves the log
// lines.
KESTRO_LOG_CHANNEL(g_logInputScript, "InputScript");

// A null result has two meanings: with failed false no script was asked for, with failed true one
// was asked for and refused. The caller owns a script that is returned.
ParkInputScript* ParkInputScript::FromEnvironment(bool& failed)
{
    failed = false;
    const char* path = std::getenv("KESTRO_INPUT_SCRIPT");
    if (!path || !*path)
        return nullptr;
    std::ifstream file(path);
    std::stringstream text;
    if (file)
        text << file.rdbuf();
    auto* script = new ParkInputScript();
    fStringA error;
    // An empty file is accepted as a script of no events: copying nothing sets the failure state
    // on the text stream, not on the file.
    if (!file || !script->Parse(text.str().c_str(), error))
    {
        fLogError(g_logInputScript, "InputScript", "input script %s refused: %s", path,
                  file ? error.CStr() : "it cannot be read");
        delete script;
        failed = true;
        return nullptr;
    }
    fLogInfo(g_logInputScript, "InputScript", "input script %s: %u events", path, unsigned(script->m_events.size()));
    return script;
}

namespace
{
bool InputScriptAction(const std::string& action) { return action == "down" || action == "up" || action == "press"; }

// A finite number that is the whole word.
bool InputScriptNumber(const std::string& word, float& out)
{
    char* end = nullptr;
    const double d = std::strtod(word.c_str(), &end);
    // strtod takes "inf" and "nan" and stops quietly at trailing letters, so both are tested. An
    // empty word also ends at its terminator and needs its own test.
    if (word.empty() || *end != 0 || !std::isfinite(d))
        return false;
    out = float(d);
    return true;
}

float InputScriptClamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// The pad's buttons as the pad reports them, in its control table's order (But_DPadUp first).
constexpr uint16_t kInputScriptPadBits[14] = {0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040,
                                              0x0080, 0x0100, 0x0200, 0x1000, 0x2000, 0x4000, 0x8000};
constexpr uint32_t kInputScriptPadAxes = 6;  // the sticks' four axes, then the two triggers
} // namespace

// Fills the event from the words after the time and returns false for anything that does not match
// a form exactly, including its word count. The action stays empty for wheel, cursor and axis
// events, which have no down or up.
bool ParkInputScript::ParseEvent(std::vector<std::string>& words, Event& e, std::string& action)
{
    if (words.empty())
        return false;
    const std::string& device = words[0];
    if (device == "key" && words.size() == 3)
    {
        // Only keys whose names the keyboard table holds and the device layer reads.
        const InputCode code = InputCodeNames::FromName(InputDeviceClass::Keyboard, words[1].c_str());
        // The code is turned back into a name and compared without regard to case, so a word the
        // table does not hold cannot pass as some other key.
        const char* known = InputCodeNames::NameInClass(InputDeviceClass::Keyboard, code);
        action = words[2];
        e.kind = EventKind::Key;
        // Scan code 0 marks an unusable key and refuses the line. The device layer is asked with
        // the low 16 bits of the code.
        e.scanCode = known && strcasecmp(known, words[1].c_str()) == 0 ? DirectInputKeyboard::ScanCodeOfValue(code & 0xFFFF) : 0;
        return e.scanCode != 0 && InputScriptAction(action);
    }
    if (device == "mouse" && words.size() == 3)
    {
        static const char* const kButtons[] = {"Button1", "Button2", "Button3", "Button4"};
        action = words[2];
        e.kind = EventKind::MouseButton;
        for (uint32_t i = 0; i < 4; ++i)
            if (strcasecmp(kButtons[i], words[1].c_str()) == 0)
            {
                // Counted from zero: "Button3" is stored as 2, and Send adds it to the offset of
                // the first button.
                e.scanCode = i;
                return InputScriptAction(action);
            }
        return false;
    }
    if (device == "wheel" && words.size() == 2)
    {
        // For example, -3 passes and 2.5 is refused; the largest turn, 1000 notches, becomes
        // 120000 in Send.
        e.kind = EventKind::Wheel;
        // Whole notches, few enough that their 120ths fit the event's word.
        return InputScriptNumber(words[1], e.x) && e.x == std::floor(e.x) && std::fabs(e.x) <= 1000.0f;
    }
    if (device == "uv" && words.size() == 3)
    {
        e.kind = EventKind::Cursor;
        if (!InputScriptNumber(words[1], e.x) || !InputScriptNumber(words[2], e.y))
            return false;
        // Out-of-range positions are pulled to the window's edge, not refused: 1.2 becomes 1.
        e.x = InputScriptClamp(e.x, 0.0f, 1.0f);
        e.y = InputScriptClamp(e.y, 0.0f, 1.0f);
        return true;
    }
    if (device == "pad" && words.size() == 3)
    {
        uint32_t count = 0;
        const char* const* names = InputCodeNames::Table(InputDeviceClass::XB360Pad, &count);
        uint32_t index = count;
        for (uint32_t i = 0; names && i < count; ++i)
            if (strcasecmp(names[i], words[1].c_str()) == 0)
                index = i;
        // The control's position in the name table is its number from here on: 0 to 13 are
        // buttons, 14 to 17 the stick axes, 18 and 19 the triggers. Send relies on the same split.
        e.scanCode = index;
        if (index < 14)
        {
            e.kind = EventKind::PadButton;
            action = words[2];
            return InputScriptAction(action);
        }
        if (index < 14 + kInputScriptPadAxes)
        {
            e.kind = EventKind::PadAxis;
            if (!InputScriptNumber(words[2], e.x))
                return false;
            // Sticks go from -1 to 1 and triggers from 0 to 1, so -0.5 is kept for a stick and
            // becomes 0 for a trigger.
            e.x = InputScriptClamp(e.x, index < 18 ? -1.0f : 0.0f, 1.0f);
            return true;
        }
        return false;
    }
    return false;
}

// Reads lines of the form "frame N event" or "hour H+N event", the +N being optional. It stops at
// the first bad line with that line in the error; events from earlier lines stay in the list, and
// FromEnvironment then deletes the whole script.
bool ParkInputScript::Parse(const char* text, fStringA& error)
{
    std::istringstream lines(text ? text : "");
    std::string line;
    uint32_t number = 0;
    while (std::getline(lines, line))
    {
        // Blank and comment lines are counted too, so the number in an error matches the file.
        ++number;
        // The rest of the line from '#' is cut before the words are split, so a comment may follow
        // an event.
        if (const auto hash = line.find('#'); hash != std::string::npos)
            line.resize(hash);
        std::istringstream wordStream(line);
        std::string when, at;
        if (!(wordStream >> when))
            continue;
        Event e;
        bool ok = static_cast<bool>(wordStream >> at);
        if (ok && when == "frame")
            ok = std::sscanf(at.c_str(), "%llu", reinterpret_cast<unsigned long long*>(&e.frame)) == 1;
        else if (ok && when == "hour")
        {
            unsigned long long offset = 0;
            // "3+120" gives hour 3 and offset 120; "3" alone reads one number and keeps offset 0.
            // Hour 0 is refused.
            const int n = std::sscanf(at.c_str(), "%u+%llu", &e.hour, &offset);
            ok = n >= 1 && e.hour >= 1;
            // Changes the meaning of e.frame from a script frame to a number of frames after the
            // hour began.
            e.byHour = true;
            e.frame = offset;
        }
        else
            ok = false;
        std::vector<std::string> words;
        for (std::string word; wordStream >> word;)
            words.push_back(word);
        // Typed text becomes many events, which AddTyped appends itself, so the single-event path
        // below is skipped.
        if (ok && !words.empty() && words[0] == "type")
        {
            if (words.size() >= 2 && AddTyped(words, e))
                continue;
            ok = false;
        }
        std::string action;
        ok = ok && ParseEvent(words, e, action);
        if (!ok)
        {
            error = fStringA(("line " + std::to_string(number) + ": \"" + line + "\"").c_str());
            return false;
        }
        // Events with no action word, such as a wheel turn, also get down set.
        e.down = action != "up";
        m_events.push_back(e);
        // A press at frame 10 is a down at 10 and an up at 11, so the two fall in different script
        // frames.
        if (action == "press")
        {
            Event up = e;
            up.down = false;
            ++up.frame;
            m_events.push_back(up);
        }
    }
    return true;
}

bool ParkInputScript::AddTyped(const std::vector<std::string>& words, const Event& first)
{
    // The words were split at white space and are joined with single spaces, so a run of spaces in
    // the script types one.
    std::string text = words[1];
    for (size_t i = 2; i < words.size(); ++i)
        text += " " + words[i];
    // Gathered apart from m_events, so a character that cannot be typed refuses the line without
    // leaving half of its text behind.
    std::vector<Event> typed;
    auto key = [&](const char* name, uint64_t frame, bool down) {
        const InputCode code = InputCodeNames::FromName(InputDeviceClass::Keyboard, name);
        // Copying the first event carries its hour and byHour over, so typing works with both
        // kinds of time.
        Event e = first;
        e.kind = EventKind::Key;
        e.frame = frame;
        e.down = down;
        e.scanCode = DirectInputKeyboard::ScanCodeOfValue(code & 0xFFFF);
        typed.push_back(e);
        return e.scanCode != 0;
    };
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        std::string name;
        if (c >= 'a' && c <= 'z')
            name = std::string("Key_") + char(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            name = std::string("Key_") + c;
        else if (c == ' ')
            name = "Key_Space";
        else
            return false;
        // A character takes two frames, one down and one up. "Hi" at frame 100 holds Shift and H
        // at 100, releases them at 101, then presses i at 102 and releases it at 103.
        const uint64_t frame = first.frame + 2 * i;
        const bool capital = c >= 'A' && c <= 'Z';
        // Events due in the same frame play in list order, so Shift must be added before its
        // letter's down and released after its up.
        if ((capital && !key("Key_LeftShift", frame, true)) || !key(name.c_str(), frame, true) ||
            !key(name.c_str(), frame + 1, false) || (capital && !key("Key_LeftShift", frame + 1, false)))
            return false;
    }
    m_events.insert(m_events.end(), typed.begin(), typed.end());
    return true;
}

// Adds the window messages that go with a key: a key down or up, and a character where the key
// makes one. It does nothing unless the headless window back end is the active one and the main
// window has a handle.
void ParkInputScript::PostKeyMessages(uint32_t scanCode, bool down)
{
    PlatformWindowHeadless* windows = PlatformWindow::Headless();
    fWindow* main = fWindowSystem::GetMainWindow();
    if (!windows || PlatformWindow::Get() != static_cast<PlatformWindowBackend*>(windows) || !main || !main->handle)
        return;
    const uint32_t vk = InputKeyboardLayout::ScanCodeToVirtualKey(scanCode);
    if (!vk || vk > 255)
        return;
    // Updated before ToAscii, which reads this table to see the held keys such as Shift. The range
    // test above keeps the index within a byte.
    m_keyState[vk] = down ? 0x80 : 0;
    windows->Inject(main->handle, down ? fWin::kWmKeyDown : fWin::kWmKeyUp, vk, 0);
    char c = 0;
    // A character goes out on the down alone, and only when the key gives exactly one. The cast
    // keeps codes above 127 from being sign-extended.
    if (down && InputKeyboardLayout::ToAscii(vk, m_keyState, &c) == 1)
        windows->Inject(main->handle, fWin::kWmChar, uint8_t(c), 0);
}

void ParkInputScript::Step(uint32_t hour)
{
    // The devices read only while the main window is in front, and a device's first read after it
    // is taken drops what was queued: the script plays a user at the window from its first frame.
    PlatformWindowHeadless* windows = PlatformWindow::Headless();
    fWindow* main = fWindowSystem::GetMainWindow();
    if (windows && PlatformWindow::Get() == static_cast<PlatformWindowBackend*>(windows) && main &&
        windows->GetForegroundWindow() != main->handle)
        windows->SetFocusWindow(main->handle);
    if (hour != m_hour)
    {
        // Kept up to date even while a cursor move holds the script, because this comes before the
        // early return below.
        m_hour = hour;
        m_hourStart = m_frames;
    }
    ++m_parkFrames;
    if (m_cursorTravelling)
    {
        // Returning here leaves m_frames unchanged, so later events shift by the length of the
        // wait instead of bunching up. Once the wait passes kCursorWaitFrames the script warns and
        // carries on.
        if (!CursorArrived() && ++m_cursorWaited <= kCursorWaitFrames)
            return;
        if (m_cursorWaited > kCursorWaitFrames)
            fLogWarn(g_logInputScript, "InputScript", "input script: the cursor did not reach %d %d in %u park frames",
                     m_cursorX, m_cursorY, kCursorWaitFrames);
        m_cursorTravelling = false;
    }
    // The list is in script order, not sorted by time, so it is walked in full. A cursor move does
    // not hold back other events due in the same call.
    for (Event& e : m_events)
    {
        if (e.done)
            continue;
        // If hour 3 begins at script frame 500, an event at "3+20" is due from frame 520.
        const bool due = e.byHour ? hour == e.hour && m_frames - m_hourStart >= e.frame : m_frames >= e.frame;
        // An hour that ended before its events were due plays them at once.
        if (due || (e.byHour && hour > e.hour))
        {
            // Marked before sending, so an event that Send drops is not tried again.
            e.done = true;
            Send(e);
        }
    }
    // Counted after the events, which makes the first call script frame 0.
    ++m_frames;
}

bool ParkInputScript::CursorArrived() const
{
    const InputDeviceManager* input = InputDeviceManager::Get();
    // With no device manager there is nothing to wait for, and the script goes on.
    if (!input)
        return true;
    const InputMouseEvent& last = input->LastRecordedMouseEvent();
    return last.x == m_cursorX && last.y == m_cursorY;
}

void ParkInputScript::Send(const Event& e)
{
    PlatformInputHeadless* headless = PlatformInput::Headless();
    if (!headless || PlatformInput::Get() != static_cast<PlatformInputBackend*>(headless))
    {
        fLogWarn(g_logInputScript, "InputScript", "input script event dropped: the input back end is not headless");
        return;
    }
    // Step has already counted this frame, so one is taken off to number park frames from zero.
    const unsigned long long frame = static_cast<unsigned long long>(m_parkFrames - 1);
    switch (e.kind)
    {
    case EventKind::Key:
        // 0x80 is the pressed state of a key or button in DirectInput data, and 0 the released
        // one.
        headless->PushEvent(PlatformInputHeadless::kKeyboardId, e.scanCode, e.down ? 0x80 : 0);
        PostKeyMessages(e.scanCode, e.down);
        fLogInfo(g_logInputScript, "InputScript", "input script: scan code %u %s at park frame %llu", e.scanCode,
                 e.down ? "down" : "up", frame);
        break;
    case EventKind::MouseButton:
        // Mouse buttons follow the three axes in the mouse's event offsets.
        headless->PushEvent(PlatformInputHeadless::kMouseId, 12 + e.scanCode, e.down ? 0x80 : 0);
        fLogInfo(g_logInputScript, "InputScript", "input script: mouse button %u %s at park frame %llu", e.scanCode + 1,
                 e.down ? "down" : "up", frame);
        break;
    case EventKind::Wheel:
        // A notch is 120 units. A turn of -2 is sent as -240 in two's complement, so the
        // conversion goes through a signed integer first.
        headless->PushEvent(PlatformInputHeadless::kMouseId, 8, uint32_t(int32_t(e.x) * 120));
        fLogInfo(g_logInputScript, "InputScript", "input script: wheel %d at park frame %llu", int32_t(e.x), frame);
        break;
    case EventKind::Cursor:
    {
        PlatformWindowHeadless* windows = PlatformWindow::Headless();
        fWindow* main = fWindowSystem::GetMainWindow();
        if (!windows || PlatformWindow::Get() != static_cast<PlatformWindowBackend*>(windows) || !main || !main->handle)
        {
            fLogWarn(g_logInputScript, "InputScript", "input script cursor move dropped: no headless main window");
            return;
        }
        const fWindowDesc desc = fWindow::GetDesc(main);
        // Fractions of the window's size become client pixels: 0.5 of a width of 1280 is 640.
        int32_t x = int32_t(e.x * float(desc.width)), y = int32_t(e.y * float(desc.height));
        // Saved before ClientToScreen overwrites x and y with screen positions, since
        // CursorArrived compares these with the recorded mouse event.
        m_cursorX = x, m_cursorY = y;
        m_cursorTravelling = true;
        m_cursorWaited = 0;
        windows->ClientToScreen(main->handle, &x, &y);
        windows->MoveCursor(x, y);
        fLogInfo(g_logInputScript, "InputScript", "input script: cursor to %.3f %.3f at park frame %llu", double(e.x),
                 double(e.y), frame);
        break;
    }
    case EventKind::PadButton:
    case EventKind::PadAxis:
        // m_pad holds the pad's whole state between events, so a button stays held while a stick
        // moves.
        if (e.kind == EventKind::PadButton)
            m_pad.buttons = e.down ? uint16_t(m_pad.buttons | kInputScriptPadBits[e.scanCode])
                                   : uint16_t(m_pad.buttons & ~kInputScriptPadBits[e.scanCode]);
        else if (e.scanCode < 18)
        {
            // Full deflection is 32767 either way, and fractions are cut: 0.5 gives 16383. The
            // triggers below scale to 255 in the same manner, 0.5 giving 127.
            const int16_t value = int16_t(e.x * 32767.0f);
            int16_t* const axes[4] = {&m_pad.thumbLX, &m_pad.thumbLY, &m_pad.thumbRX, &m_pad.thumbRY};
            *axes[e.scanCode - 14] = value;
        }
        else
            (e.scanCode == 18 ? m_pad.leftTrigger : m_pad.rightTrigger) = uint8_t(e.x * 255.0f);
        headless->SetPad(0, true, m_pad);
        fLogInfo(g_logInputScript, "InputScript", "input script: pad control %u %s %.3f at park frame %llu", e.scanCode,
                 e.kind == EventKind::PadButton ? (e.down ? "down" : "up") : "at", double(e.x), frame);
        break;
    }
    // Events dropped by the early returns above are not counted.
    ++m_sent;
}
