// Parsing and playing the input script through the headless input back end.
#include "Src/Game/Application/ParkInputScript.h"

#include "interface/input/InputCodeNames.h"
#include "kestro/src/core/input/DirectInputKeyboard.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/window/fWindow.h"
#include "kestro/src/core/window/fWindowSystem.h"
#include "kestro/src/platform/PlatformInput.h"
#include "kestro/src/platform/PlatformInputHeadless.h"
#include "kestro/src/platform/PlatformWindow.h"
#include "kestro/src/platform/PlatformWindowHeadless.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

KESTRO_LOG_CHANNEL(g_logInputScript, "InputScript");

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

bool ParkInputScript::Parse(const char* text, fStringA& error)
{
    std::istringstream lines(text ? text : "");
    std::string line;
    uint32_t number = 0;
    while (std::getline(lines, line))
    {
        ++number;
        if (const auto hash = line.find('#'); hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::string when, at, device, name, action;
        if (!(words >> when))
            continue;
        Event e;
        bool ok = static_cast<bool>(words >> at >> device >> name >> action);
        if (ok && when == "frame")
            ok = std::sscanf(at.c_str(), "%llu", reinterpret_cast<unsigned long long*>(&e.frame)) == 1;
        else if (ok && when == "hour")
        {
            unsigned long long offset = 0;
            const int n = std::sscanf(at.c_str(), "%u+%llu", &e.hour, &offset);
            ok = n >= 1 && e.hour >= 1;
            e.byHour = true;
            e.frame = offset;
        }
        else
            ok = false;
        // Only keys whose names the keyboard table holds and the device layer reads.
        const InputCode code = InputCodeNames::FromName(InputDeviceClass::Keyboard, name.c_str());
        const char* known = InputCodeNames::NameInClass(InputDeviceClass::Keyboard, code);
        ok = ok && device == "key" && known && strcasecmp(known, name.c_str()) == 0;
        e.scanCode = ok ? DirectInputKeyboard::ScanCodeOfValue(code & 0xFFFF) : 0;
        ok = ok && e.scanCode != 0 && (action == "down" || action == "up" || action == "press");
        if (words >> when)
            ok = false;
        if (!ok)
        {
            error = fStringA(("line " + std::to_string(number) + ": \"" + line + "\"").c_str());
            return false;
        }
        e.down = action != "up";
        m_events.push_back(e);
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
        m_hour = hour;
        m_hourStart = m_frames;
    }
    for (Event& e : m_events)
    {
        if (e.done)
            continue;
        const bool due = e.byHour ? hour == e.hour && m_frames - m_hourStart >= e.frame : m_frames >= e.frame;
        // An hour that ended before its events were due plays them at once.
        if (due || (e.byHour && hour > e.hour))
        {
            e.done = true;
            Send(e);
        }
    }
    ++m_frames;
}

void ParkInputScript::Send(const Event& e)
{
    PlatformInputHeadless* headless = PlatformInput::Headless();
    if (!headless || PlatformInput::Get() != static_cast<PlatformInputBackend*>(headless))
    {
        fLogWarn(g_logInputScript, "InputScript", "input script event dropped: the input back end is not headless");
        return;
    }
    headless->PushEvent(PlatformInputHeadless::kKeyboardId, e.scanCode, e.down ? 0x80 : 0);
    ++m_sent;
    fLogInfo(g_logInputScript, "InputScript", "input script: scan code %u %s at park frame %llu", e.scanCode,
             e.down ? "down" : "up", static_cast<unsigned long long>(m_frames));
}
