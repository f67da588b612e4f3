// A started script manager on a driven clock, with a recording console.
#pragma once

#include "kestro/src/platform/PlatformClock.h"
#include "kestro/src/core/debug/ShellServices.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "support/TestShell.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"
#include "script/vm/LuaAux.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Every counter read advances the clock by `step` ticks (1 tick = 1 microsecond).
class DrivenClock : public PlatformClockSource
{
public:
    uint64_t CounterFrequency() override { return 1000000; }
    uint64_t Counter() override
    {
        ++reads;
        now += step;
        return now;
    }
    uint64_t TickCountMs() override { return now / 1000; }
    uint64_t SystemFileTime() override { return 0; }
    bool FileTimeUtcToLocal(uint64_t utc, uint64_t* local) override { return false; }
    bool FileTimeLocalToUtc(uint64_t local, uint64_t* utc) override { return false; }
    uint64_t now = 0;
    uint64_t step = 100;
    uint64_t reads = 0;
};

// A console that keeps its one text-command handler and the text it was given.
class RecordingConsole final : public Kestro::Shell::ConsoleOutput, private Kestro::Shell::ConsoleTextOutput
{
public:
    bool AddCommandHandler(Kestro::Shell::ConsoleCommandHandler* h, const char* name, const char* help,
                           uint32_t minimumWords, uint32_t maximumWords) override
    {
        handler = h;
        registered = std::string(name) + "|" + help + "|" + std::to_string(minimumWords) + "-" +
                     std::to_string(maximumWords);
        return true;
    }
    void RemoveCommandHandler(Kestro::Shell::ConsoleCommandHandler* h) override
    {
        if (handler == h)
            handler = nullptr;
    }
    Kestro::Shell::ConsoleTextOutput& Text() override { return *this; }
    // Runs a typed line through the handler; its answer lines are kept.
    bool Type(std::vector<const char*> words)
    {
        fArray<fStringA> arguments, output;
        for (size_t i = 1; i < words.size(); ++i)
            arguments.PushBack(fStringA(words[i]));
        const bool handled = handler && handler->HandleCommand(fStringA(words[0]), arguments, output);
        for (const fStringA& line : output)
            lines.push_back(line.CStr());
        return handled;
    }
    Kestro::Shell::ConsoleCommandHandler* handler = nullptr;
    std::string registered;
    std::vector<std::string> lines;
    std::string text;

private:
    Kestro::Shell::ConsoleTextOutput& Write(const char* t) override
    {
        text += t ? t : "";
        return *this;
    }
};

class LuaManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Shell commands keep their names in the symbol table.
        SymbolTable::CreateGlobal();
        previousClock = fPlatformSetClockSource(&clock);
        LuaManagerSettings settings;
        services = {&shell, &console, nullptr};
        settings.services = &services;
        Kestro::LuaManager::Start(scriptHeapBytes, settings);
        L = Kestro::LuaManager::MainStateHolder()->State();
    }
    // The script heap's size; a fixture whose tests build thousands of tables sets more in its
    // constructor.
    size_t scriptHeapBytes = 0x1000000;
    void TearDown() override
    {
        Kestro::LuaManager::Shutdown();
        fPlatformSetClockSource(previousClock);
        SymbolTable::ReleaseGlobal();
    }
    // Runs a chunk protected; returns the error text or "".
    std::string Run(const char* code, const char* chunkName = "=test")
    {
        if (Kestro::Lua::luaL_loadbufferx(L, code, std::char_traits<char>::length(code), chunkName, nullptr) ||
            Kestro::Lua::lua_pcall(L, 0, Kestro::Lua::LUA_MULTRET, 0))
        {
            std::string e = Kestro::Lua::lua_tostring(L, -1) ? Kestro::Lua::lua_tostring(L, -1) : "?";
            Kestro::Lua::lua_pop(L, 1);
            return e;
        }
        return "";
    }
    DrivenClock clock;
    PlatformClockSource* previousClock = nullptr;
    RecordingConsole console;
    TestShell shell;
    Kestro::Shell::ShellServices services;
    Kestro::Lua::lua_State* L = nullptr;
};
