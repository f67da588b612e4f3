// The game's two scripting-interface sets: the engine-wide set the application makes once (34
// names, "debug" first) and the set every game world makes (23 names). A set owns its objects as
// members, maps them by name when it is attached, and destroys them in the reverse of their order.
// Built, attached and destroyed on "RunLoop" while no script of the owner runs.
#pragma once

#include "script/host/binding/ScriptAPIs.h"

#include <cstdint>

namespace Kestro::LuaScript
{
class LuaAPI;
}

// One row of a set: the name scripts use, the script class, and how the set makes its object (a
// stand-in of the class until its subsystem is built; the real class replaces it in this row).
struct GameScriptAPIEntry
{
    const char* name;
    const char* className;
    Kestro::LuaScript::LuaAPI* (*make)();
};

class GameScriptAPISet : public ScriptAPIs
{
public:
    ~GameScriptAPISet() override;
    // The base attach, then every object under its name in the set's order.
    void Attach(ScriptAPIOwner* owner) override;

    uint32_t ObjectCount() const { return m_count; }
    Kestro::LuaScript::LuaAPI* Object(uint32_t index) const { return index < m_count ? m_objects[index] : nullptr; }
    const GameScriptAPIEntry& Entry(uint32_t index) const { return m_table[index]; }

protected:
    static constexpr uint32_t kMaxObjects = 34;
    GameScriptAPISet(const GameScriptAPIEntry* table, uint32_t count) : m_table(table), m_count(count) {}
    // Makes the objects in table order; false when one could not be made.
    bool Fill();

private:
    const GameScriptAPIEntry* m_table;
    uint32_t m_count;
    Kestro::LuaScript::LuaAPI* m_objects[kMaxObjects] = {};
};

class EngineScriptAPIs final : public GameScriptAPISet
{
public:
    static constexpr uint32_t kCount = 34;
    static const GameScriptAPIEntry kTable[kCount];
    // Null when the set or one of its objects cannot be made.
    static EngineScriptAPIs* Create();

private:
    EngineScriptAPIs() : GameScriptAPISet(kTable, kCount) {}
};

class GameScriptAPIs final : public GameScriptAPISet
{
public:
    static constexpr uint32_t kCount = 23;
    static const GameScriptAPIEntry kTable[kCount];
    static GameScriptAPIs* Create();

private:
    GameScriptAPIs() : GameScriptAPISet(kTable, kCount) {}
};
