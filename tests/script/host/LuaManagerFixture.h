// A started script manager on a driven clock, with a recording console.
#pragma once

#include "kestro/src/platform/PlatformClock.h"
#include "script/host/LuaConsoleServices.h"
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

class RecordingConsole final : public LuaConsoleServices, public LuaConsoleOutput
{
public:
    void AddCommandHandler(LuaTextCommandHandler* h, const char* name, const char*, int, int) override
    {
        handler = h;
        commands.push_back(name);
    }
    void RemoveCommandHandler(LuaTextCommandHandler* h) override
    {
        if (handler == h)
            handler = nullptr;
    }
    void* AddFunctionCommand(const char* name, const char*, void (*r)(LuaConsoleOutput&)) override
    {
        commands.push_back(name);
        run = r;
        return this;
    }
    void ReleaseFunctionCommand(void*) override { run = nullptr; }
    void Write(const char* text) override { lines.push_back(text); }
    bool Type(std::vector<const char*> words)
    {
        return handler && handler->HandleCommand(words[0], words.data() + 1, int(words.size()) - 1, *this);
    }
    LuaTextCommandHandler* handler = nullptr;
    void (*run)(LuaConsoleOutput&) = nullptr;
    std::vector<std::string> commands;
    std::vector<std::string> lines;
};

class LuaManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previousClock = fPlatformSetClockSource(&clock);
        LuaManagerSettings settings;
        settings.console = &console;
        Kestro::LuaManager::Start(0x1000000, settings);
        L = Kestro::LuaManager::MainStateHolder()->State();
    }
    void TearDown() override
    {
        Kestro::LuaManager::Shutdown();
        fPlatformSetClockSource(previousClock);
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
    Kestro::Lua::lua_State* L = nullptr;
};
